// The maker's answer to the update check, and the comparison of the version it announces with
// ours and with another text: the same answer both ways round, whatever the texts.
#include "FuzzSetup.h"

#include "net/UpdateAnswer.h"
#include "net/VersionCompare.h"

#include <QStringList>

namespace {
int sign(int value)
{
    return (value > 0) - (value < 0);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Fuzz::setUp();
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const UpdateAnswer answer = UpdateAnswer::parse(bytes);
    if (!answer.version.isEmpty())
        Fuzz::check(UpdateAnswer::isVersion(answer.version), "an announced version that is none",
                    answer.version.toUtf8());

    // Our version, the announced one, and each line: any two compare one way and back the
    // other.
    QStringList texts = {QStringLiteral("1.0.0.1"), answer.version};
    for (const QString& line : answer.lines.mid(0, 8))
        texts << line << line.section(u'=', 1);
    for (const QString& a : texts) {
        Fuzz::check(CompareVersions(a, a) == 0, "a version differs from itself", a.toUtf8());
        // A missing field counts as 0.
        if (UpdateAnswer::isVersion(a))
            Fuzz::check(CompareVersions(a, a + QLatin1String(".0")) == 0, "a trailing .0 counts", a.toUtf8());
        for (const QString& b : texts) {
            const int ab = sign(CompareVersions(a, b));
            Fuzz::check(ab == -sign(CompareVersions(b, a)), "versions compare both ways",
                        (a + QStringLiteral(" <> ") + b).toUtf8());
        }
    }
    return 0;
}
