#pragma once

#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

// The folders the program may touch, all inside one temporary folder: program folders (several
// may share the runtime folder, which holds the single-instance lock), data and runtime folders.
class Sandbox
{
public:
    // The test itself uses the sandbox's runtime folder while it lives, so that it reaches the
    // single instance of the programs it starts.
    Sandbox() : m_runtimeBefore(qgetenv("XDG_RUNTIME_DIR"))
    {
        QDir().mkpath(runtime());
        QFile::setPermissions(runtime(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime()));
    }
    ~Sandbox()
    {
        if (m_runtimeBefore.isNull())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", m_runtimeBefore);
    }
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;
    bool isValid() const { return m_dir.isValid(); }
    QString root() const { return m_dir.path(); }
    QString home(const QString& name = QStringLiteral("home")) const { return root() + u'/' + name; }
    QString data() const { return root() + QStringLiteral("/data"); }
    QString runtime() const { return root() + QStringLiteral("/runtime"); }

    QProcessEnvironment environment(const QString& homeName, const QString& lang) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PIXAMOOR_HOME"), home(homeName));
        env.insert(QStringLiteral("XDG_DATA_HOME"), data());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("LANG"), lang);
        env.insert(QStringLiteral("LC_ALL"), lang);
        env.remove(QStringLiteral("LANGUAGE"));
        for (auto it = m_env.cbegin(); it != m_env.cend(); ++it) {
            if (it.value().isNull())
                env.remove(it.key());
            else
                env.insert(it.key(), it.value());
        }
        return env;
    }
    // An environment variable for the programs started here; a null value removes it.
    void setEnv(const QString& name, const QString& value) { m_env.insert(name, value); }

private:
    QByteArray m_runtimeBefore;
    QTemporaryDir m_dir;
    QMap<QString, QString> m_env;
};
