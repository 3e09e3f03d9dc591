#include "platform/ErrorArg.h"

#include <QFileDevice>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

ErrorArg ErrorArg::system(int code)
{
    char buffer[256];
    return system(code, QString::fromLocal8Bit(strerror_r(code, buffer, sizeof buffer)));
}

ErrorArg ErrorArg::system(int code, const QString& text)
{
    ErrorArg arg(text);
    arg.m_code = code;
    return arg;
}

ErrorArg ErrorArg::of(const QIODevice& device)
{
    const int code = errno;
    const auto* file = qobject_cast<const QFileDevice*>(&device);
    if (!file)
        return ErrorArg(device.errorString());
    // Qt refuses to open a folder for reading after a successful open(2): errno says nothing then.
    if (QFileInfo(file->fileName()).isDir())
        return system(EISDIR, file->errorString());
    return code ? system(code, file->errorString()) : ErrorArg(file->errorString());
}
