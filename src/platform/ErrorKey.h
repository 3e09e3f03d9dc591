#pragma once

#include <QList>
#include <QString>

// What went wrong, as the language tables name it: each key is the message line
// "Messages." + errorKeyName(key) of every table.
enum class ErrorKey {
    OpenFile,     // file, system's cause
    ReadFile,     // file, system's cause
    ReadFileOnly, // file
    WriteFile,    // file, system's cause
    CreateFile,   // file, system's cause
    CreateFolder, // folder
    RemoveFile,   // file, system's cause
    ReadImage,    // file, the image reader's cause
    NoEndImage,   //
    EmptyImage,   //
    EmptyJpeg,    //
    BadJpeg,      // the JPEG library's words
    Write,        // the device's cause
    NoCamera,     //
    FrameSize,    // width, height
    NotCapture,   // device
    OtherCamera,  // device
    ReadMode,     // device
    NoFormat,     // device
    Device,       // device, the system's words as it gave them
    NoCipher,     //
    Unknown,      //
    NoFont,       // corner code and a blank (or nothing), text
    WebPort,      // port, system's cause
    RemoteName,   // remote name
    HostKey,      //
    // A transfer's common failures (net/TransferFailure.h); the server's reply follows them.
    NoConnect,      // host, port
    NoHost,         // host
    LoginRefused,   //
    TimedOut,       //
    CertUntrusted,  //
    HostKeyUnknown, //
    HostKeyChanged, //
    RemoteFolder,   // remote folder
    ServerFull,     //
    TlsRequired,    //
    NoDriver,       // position
    Driver,         //
    NoTable,        // code, the codes there are
    EmptyTable,     // code
    HttpsKeys,      // certificate file, key file, the TLS library's cause
    BadUrl,         // address
    ClockSkew,      // the server's time
    S3Refused,      // the server's message, its code, the HTTP status
    DavRefused,     // request and name, the server's status line
    NoAnswer,       // seconds the server stayed silent
    Text,           // another's words (a library's, a server's), as they are; stays last
};

// The message key of the tables ("ErrOpenFile").
QString errorKeyName(ErrorKey key);

// Every key, in declaration order.
QList<ErrorKey> allErrorKeys();
