/*
 * Routes every message box through answerWithoutAsking. That function records the text, caption
 * and icon and counts the box, then returns a test's queued answer, or, on a non-interactive
 * platform, prints the text and returns a fallback. A real QMessageBox is shown only when it
 * returns nothing. The state lives in file-level variables that the test accessors read.
 */
#include "platform/gui/MessageBoxes.h"

#include <QGuiApplication>
#include <cstdio>

namespace {
// Set by setNextAnswer and cleared by the first box that uses it, whatever kind of box that is.
std::optional<QMessageBox::StandardButton> g_next;
QString g_last;
QString g_lastCaption;
QMessageBox::Icon g_lastIcon = QMessageBox::NoIcon;
int g_count = 0;

// An empty caption is replaced by the application's display name, both in the record and on the
// box.
QString captionOr(const QString& caption)
{
    return caption.isEmpty() ? QGuiApplication::applicationDisplayName() : caption;
}

std::optional<QMessageBox::StandardButton> answerWithoutAsking(const QString& text, const QString& caption,
                                                               QMessageBox::Icon icon,
                                                               QMessageBox::StandardButton fallback)
{
    g_last = text;
    g_lastCaption = captionOr(caption);
    g_lastIcon = icon;
    ++g_count;
    if (g_next) {
        const auto a = *g_next;
        g_next.reset();
        return a;
    }
    // A queued test answer wins over this branch, so a scripted test on the offscreen platform
    // prints nothing.
    if (!MessageBoxes::interactive()) {
        std::fprintf(stderr, "pixamoor: %s\n", text.toLocal8Bit().constData());
        std::fflush(stderr);
        return fallback;
    }
    // No answer: the caller shows the box.
    return std::nullopt;
}
} // namespace

// Only the offscreen and minimal platforms count as having nobody to answer.
bool MessageBoxes::interactive()
{
    return QGuiApplication::platformName() != QLatin1String("offscreen") &&
           QGuiApplication::platformName() != QLatin1String("minimal");
}

void MessageBoxes::error(QWidget* parent, const QString& text, const QString& caption)
{
    // Any answer at all, a scripted one included, means no box is shown.
    if (answerWithoutAsking(text, caption, QMessageBox::Critical, QMessageBox::Ok))
        return;
    QMessageBox::critical(parent, captionOr(caption), text);
}

void MessageBoxes::information(QWidget* parent, const QString& text, const QString& caption)
{
    if (answerWithoutAsking(text, caption, QMessageBox::Information, QMessageBox::Ok))
        return;
    QMessageBox::information(parent, captionOr(caption), text);
}

void MessageBoxes::warning(QWidget* parent, const QString& text, const QString& caption)
{
    if (answerWithoutAsking(text, caption, QMessageBox::Warning, QMessageBox::Ok))
        return;
    QMessageBox::warning(parent, captionOr(caption), text);
}

QMessageBox::StandardButton MessageBoxes::question(QWidget* parent, const QString& text,
                                                   QMessageBox::StandardButtons buttons,
                                                   QMessageBox::StandardButton defaultButton,
                                                   const QString& caption)
{
    // Nobody is there to say yes: a question nobody can answer is answered No.
    if (const auto a = answerWithoutAsking(text, caption, QMessageBox::Question, QMessageBox::No))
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
QString MessageBoxes::lastCaption()
{
    return g_lastCaption;
}
QMessageBox::Icon MessageBoxes::lastIcon()
{
    return g_lastIcon;
}
int MessageBoxes::shownCount()
{
    return g_count;
}
