/*
 * Gives each ErrorKey the name of its message line in the language tables, and lists all keys for
 * code that walks them, such as checks that every table has every message.
 */
#include "platform/ErrorKey.h"

namespace {
// The switch has no default, so a key added without its name fails the build (-Wswitch).
const char* name(ErrorKey key)
{
    // Each name is "Err" followed by the enumerator's own name: ReadFileOnly gives
    // "ErrReadFileOnly". A table line renamed must be renamed here too, as nothing else ties the
    // two.
    switch (key) {
    case ErrorKey::OpenFile:
        return "ErrOpenFile";
    case ErrorKey::ReadFile:
        return "ErrReadFile";
    case ErrorKey::ReadFileOnly:
        return "ErrReadFileOnly";
    case ErrorKey::WriteFile:
        return "ErrWriteFile";
    case ErrorKey::CreateFile:
        return "ErrCreateFile";
    case ErrorKey::CreateFolder:
        return "ErrCreateFolder";
    case ErrorKey::RemoveFile:
        return "ErrRemoveFile";
    case ErrorKey::ReadImage:
        return "ErrReadImage";
    case ErrorKey::NoEndImage:
        return "ErrNoEndImage";
    case ErrorKey::EmptyImage:
        return "ErrEmptyImage";
    case ErrorKey::EmptyJpeg:
        return "ErrEmptyJpeg";
    case ErrorKey::BadJpeg:
        return "ErrBadJpeg";
    case ErrorKey::Write:
        return "ErrWrite";
    case ErrorKey::NoCamera:
        return "ErrNoCamera";
    case ErrorKey::FrameSize:
        return "ErrFrameSize";
    case ErrorKey::NotCapture:
        return "ErrNotCapture";
    case ErrorKey::OtherCamera:
        return "ErrOtherCamera";
    case ErrorKey::ReadMode:
        return "ErrReadMode";
    case ErrorKey::NoFormat:
        return "ErrNoFormat";
    case ErrorKey::Device:
        return "ErrDevice";
    case ErrorKey::NoCipher:
        return "ErrNoCipher";
    case ErrorKey::Unknown:
        return "ErrUnknown";
    case ErrorKey::NoFont:
        return "ErrNoFont";
    case ErrorKey::WebPort:
        return "ErrWebPort";
    case ErrorKey::RemoteName:
        return "ErrRemoteName";
    case ErrorKey::HostKey:
        return "ErrHostKey";
    case ErrorKey::NoConnect:
        return "ErrNoConnect";
    case ErrorKey::NoHost:
        return "ErrNoHost";
    case ErrorKey::LoginRefused:
        return "ErrLoginRefused";
    case ErrorKey::TimedOut:
        return "ErrTimedOut";
    case ErrorKey::CertUntrusted:
        return "ErrCertUntrusted";
    case ErrorKey::HostKeyUnknown:
        return "ErrHostKeyUnknown";
    case ErrorKey::HostKeyChanged:
        return "ErrHostKeyChanged";
    case ErrorKey::RemoteFolder:
        return "ErrRemoteFolder";
    case ErrorKey::ServerFull:
        return "ErrServerFull";
    case ErrorKey::TlsRequired:
        return "ErrTlsRequired";
    case ErrorKey::NoDriver:
        return "ErrNoDriver";
    case ErrorKey::Driver:
        return "ErrDriver";
    case ErrorKey::NoTable:
        return "ErrNoTable";
    case ErrorKey::EmptyTable:
        return "ErrEmptyTable";
    case ErrorKey::HttpsKeys:
        return "ErrHttpsKeys";
    case ErrorKey::BadUrl:
        return "ErrBadUrl";
    case ErrorKey::ClockSkew:
        return "ErrClockSkew";
    case ErrorKey::S3Refused:
        return "ErrS3Refused";
    case ErrorKey::DavRefused:
        return "ErrDavRefused";
    case ErrorKey::NoAnswer:
        return "ErrNoAnswer";
    case ErrorKey::Text:
        return "ErrText";
    }
    // Reached only for a value outside the named keys, such as a number cast to ErrorKey.
    return nullptr;
}
} // namespace

QString errorKeyName(ErrorKey key)
{
    // The names are plain ASCII, so Latin-1 reads them exactly.
    return QString::fromLatin1(name(key));
}

QList<ErrorKey> allErrorKeys()
{
    QList<ErrorKey> keys;
    // This counts on the keys running from 0 to Text without gaps, Text being last. With Text at
    // 46 that gives 47 keys, and a key declared after Text would be left out.
    for (int k = 0; k <= int(ErrorKey::Text); ++k)
        keys.append(ErrorKey(k));
    return keys;
}
