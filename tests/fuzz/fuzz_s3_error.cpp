// The error document an S3-compatible server answers a refused upload with, turned into the
// history's words; the first line of the input is the status line, the rest the document.
#include "FuzzSetup.h"

#include "net/S3Upload.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Fuzz::setUp();
    Fuzz::Input input(data, size);
    const int status = 400 + input.byte() % 200;
    const QString statusLine = QString::fromUtf8(input.until('\n'));
    const QByteArray document = input.rest();
    const QString text = S3Upload::refusalText(status, statusLine, document);
    Fuzz::check(!text.isEmpty(), "a refusal without words", document);
    // Only an error document speaks for itself; anything else is told by its status line.
    if (!document.contains("Error"))
        Fuzz::check(text == (statusLine.isEmpty() ? QStringLiteral("HTTP %1").arg(status) : statusLine),
                    "words from a document that is none", document);
    return 0;
}
