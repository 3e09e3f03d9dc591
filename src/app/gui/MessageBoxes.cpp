/*
 * Routes every message box through answerWithoutAsking, which records the text and counts it for
 * tests. When a test has queued an answer, or nobody can answer because the platform is offscreen
 * or minimal, that function returns at once and no box opens. A queued answer from setNextAnswer
 * is used once and then cleared. Without one, a headless run prints the text to standard error and
 * takes the fallback. Only when it returns nothing is the real Qt box shown, captioned with the
 * application's display name when no caption is given.
 */
#include "app/gui/MessageBoxes.h"

#include <QGuiApplication>
#include <cstdio>

namespace {
// Used up by the next box of any kind; for error and information boxes the answer itself is
// discarded.
std::optional<QMessageBox::StandardButton> g_next;
QString g_last;
int g_count = 0;

std::optional<QMessageBox::StandardButton> answerWithoutAsking(const QString& text,
                                                               QMessageBox::StandardButton fallback)
{
    // Recorded and counted even when no box is shown, so tests see every message.
    g_last = text;
    ++g_count;
    if (g_next) {
        const auto a = *g_next;
        g_next.reset();
        return a;
    }
    // For question() the fallback is its default button, so a headless run takes the default
    // choice.
    if (!MessageBoxes::interactive()) {
        std::fprintf(stderr, "pixamoor: %s\n", text.toLocal8Bit().constData());
        std::fflush(stderr);
        return fallback;
    }
    return std::nullopt;
}

QString captionOr(const QString& caption)
{
    return caption.isEmpty() ? QGuiApplication::applicationDisplayName() : caption;
}
} // namespace

bool MessageBoxes::interactive()
{
    return QGuiApplication::platformName() != QLatin1String("offscreen") &&
           QGuiApplication::platformName() != QLatin1String("minimal");
}

void MessageBoxes::error(QWidget* parent, const QString& text, const QString& caption)
{
    if (answerWithoutAsking(text, QMessageBox::Ok))
        return;
    QMessageBox::critical(parent, captionOr(caption), text);
}

void MessageBoxes::information(QWidget* parent, const QString& text, const QString& caption)
{
    if (answerWithoutAsking(text, QMessageBox::Ok))
        return;
    QMessageBox::information(parent, captionOr(caption), text);
}

QMessageBox::StandardButton MessageBoxes::question(QWidget* parent, const QString& text,
                                                   QMessageBox::StandardButtons buttons,
                                                   QMessageBox::StandardButton defaultButton,
                                                   const QString& caption)
{
    if (const auto a = answerWithoutAsking(text, defaultButton))
        return *a;
    return QMessageBox::question(parent, captionOr(caption), text, buttons, defaultButton);
}

void MessageBoxes::setNextAnswer(QMessageBox::StandardButton answer)
{
    g_next = answer;
}
QString MessageBoxes::lastText()
{
    return g_last;
}
int MessageBoxes::shownCount()
{
    return g_count;
}
