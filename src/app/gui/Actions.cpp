#include "app/gui/Actions.h"

#include "platform/gui/AppIcons.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>
#include <initializer_list>
#include <utility>

namespace {
struct ActionRow
{
    const char* name;
    QAction* Actions::*member;
    const char* menu;
    const char* caption;
    const char* shortcut;
    bool checkable;
    const char* menuCaption; // the menu entry's own caption, when it has one
};

// The action list: menu category, French design caption and shortcut.
const ActionRow kActions[] = {
    {"actSource", &Actions::source, "&Image", "&Source...", "", false, nullptr},
    {"actFormat", &Actions::format, "&Image", "Réglage &Format...", "", false, nullptr},
    {"actImage", &Actions::image, "&Image", "Réglage &Image...", "", false, nullptr},
    {"actDisplay", &Actions::display, "&Image", "Réglage &Affichage", "", false, nullptr},
    {"actPhoto", &Actions::photo, "&Image", "Prendre un instantané...", "Ctrl+S", false,
     "&Prendre un instantané..."},
    {"actTimelapse", &Actions::timelapse, "&Image", "Créer un timelapse...", "", false, nullptr},
    {"actPreview", &Actions::preview, "&Affichage", "Activer le &direct", "F8", true, nullptr},
    {"actImgDispo", &Actions::imgDispo, "&Affichage", "Afficher image &disponible", "", true, nullptr},
    {"actHorizontal", &Actions::horizontal, "&Affichage", "Disposition &horizontale", "", true, nullptr},
    {"actVertical", &Actions::vertical, "&Affichage", "Disposition &verticale", "", true, nullptr},
    {"actLog", &Actions::log, "&Affichage", "Historique...", "F4", true, "H&istorique..."},
    {"actOptions", &Actions::options, "&Options", "&Préférences...", "Ctrl+P", false, nullptr},
    {"actTexte", &Actions::texte, "&Options", "Zones texte...", "", false, "&Zones texte..."},
    {"actEnableFTP", &Actions::enableFTP, "&Options", "Activer envoi &FTP", "", true, nullptr},
    {"actEnableWeb", &Actions::enableWeb, "&Options", "Activer serveur &Web", "", true, nullptr},
    {"actQuit", &Actions::quit, "&Options", "&Quitter", "", false, nullptr},
    {"aMajWeb", &Actions::majWeb, "&?", "Vérifier les mises à jour", "", false, "&Vérifier les mises à jour"},
    {"actContact", &Actions::contact, "&?", "Contacter le support", "", false, "&Contacter le support"},
    {"actAbout", &Actions::about, "&?", "A propos de...", "", false, "&A propos de..."},
};

// Menus, tool bar and tray menu: null is a separator.
using Entries = std::initializer_list<QAction * Actions::*>;
const Entries kMenus[] = {
    {&Actions::source, nullptr, &Actions::format, &Actions::image, &Actions::display, nullptr,
     &Actions::photo, &Actions::timelapse},
    {&Actions::preview, &Actions::imgDispo, nullptr, &Actions::horizontal, &Actions::vertical, nullptr,
     &Actions::log},
    {&Actions::options, &Actions::texte, nullptr, &Actions::enableFTP, &Actions::enableWeb, nullptr,
     &Actions::quit},
    {&Actions::majWeb, &Actions::contact, nullptr, &Actions::about},
};
// clang-format off
const Entries kToolBar = {&Actions::preview, nullptr, &Actions::photo, nullptr,
                          &Actions::options, &Actions::texte, &Actions::log, nullptr,
                          &Actions::enableFTP, &Actions::enableWeb, nullptr, &Actions::quit};
// clang-format on
const Entries kTrayMenu = {
    nullptr,       &Actions::preview, nullptr, &Actions::enableFTP, &Actions::enableWeb, nullptr,
    &Actions::log, &Actions::options, nullptr, &Actions::quit};

const ActionRow& rowOf(QAction* Actions::*member)
{
    for (const ActionRow& row : kActions) {
        if (row.member == member)
            return row;
    }
    Q_UNREACHABLE();
}

// A menu entry with its own caption: a view that follows the action's state, and its translated
// caption once the action is translated.
QAction* ownCaptionView(QAction* a, const ActionRow& row, QMenu* menu)
{
    const QString ownCaption = QString::fromUtf8(row.menuCaption);
    auto* view = new QAction(ownCaption, menu);
    view->setObjectName(QString::fromLatin1(row.name) + QStringLiteral("Item"));
    view->setProperty("linkedAction", true); // its texts come from the action
    const QString designCaption = a->text();
    // The view shows the action's shortcut after a tab, as a menu shows shortcuts, without taking
    // the key itself: two holders of one shortcut make it ambiguous, and then neither fires.
    auto sync = [view, a, designCaption, ownCaption] {
        view->setEnabled(a->isEnabled());
        view->setCheckable(a->isCheckable());
        view->setChecked(a->isChecked());
        view->setIcon(a->icon());
        QString text = a->text() == designCaption ? ownCaption : a->text();
        if (!a->shortcut().isEmpty())
            text += u'\t' + a->shortcut().toString(QKeySequence::NativeText);
        view->setText(text);
    };
    sync();
    QObject::connect(a, &QAction::changed, view, sync);
    QObject::connect(view, &QAction::triggered, a, &QAction::trigger);
    return view;
}
} // namespace

Actions Actions::create(QWidget* window)
{
    Actions actions;
    for (const ActionRow& row : kActions) {
        const QString name = QString::fromLatin1(row.name);
        auto* a = new QAction(QString::fromUtf8(row.caption), window);
        a->setObjectName(name);
        a->setProperty("HelpKeyword", QString::fromUtf8(row.menu));
        // translation changes HelpKeyword; the original category stays for the translation export
        a->setProperty("category", QString::fromUtf8(row.menu));
        a->setCheckable(row.checkable);
        if (*row.shortcut)
            a->setShortcut(QKeySequence(QString::fromLatin1(row.shortcut)));
        a->setIcon(row.checkable ? AppIcons::checkable(name) : AppIcons::icon(name));
        actions.*row.member = a;
        window->addAction(a); // shortcuts work while the menus are closed
    }
    // Hints, as translation sets them: tool tip and status tip.
    const std::pair<QAction*, const char*> hints[] = {
        {actions.preview, "Activer le direct\n(en désactivé envoie l'image de fin)"},
        {actions.photo, "Prendre un instantané\n(F12 pour sauver directement sous \"Photo <N°>.jpg\")\n"
                        "(Maj+F12 ou Ctrl+F12 pour que la photo devienne l'image de fin)"},
        {actions.timelapse, "Créer une vidéo timelapse depuis l'archive locale"},
        {actions.options, "Préférences"},
        {actions.texte, "Zones texte"},
        {actions.enableFTP, "Activer envoi FTP"},
        {actions.enableWeb, "Activer serveur Web"},
        {actions.quit, "Quitter"},
        {actions.log, "Historique"},
    };
    for (const auto& [action, hint] : hints) {
        action->setToolTip(QString::fromUtf8(hint));
        action->setStatusTip(QString::fromUtf8(hint));
    }

    // actHorizontal and actVertical are exclusive: the menu checks one and unchecks the other
    // before the handler; running the handler by other means changes no check mark.
    auto* layoutGroup = new QActionGroup(window);
    layoutGroup->setExclusive(true);
    layoutGroup->addAction(actions.horizontal);
    layoutGroup->addAction(actions.vertical);
    actions.horizontal->setChecked(true);
    return actions;
}

void Actions::fillMenuBar(QMenuBar* bar) const
{
    for (const Entries& entries : kMenus) {
        const ActionRow& first = rowOf(*entries.begin());
        QMenu* menu = bar->addMenu(QString::fromUtf8(first.menu));
        menu->setObjectName(QStringLiteral("menu") + QString::fromLatin1(first.name));
        for (QAction* Actions::*entry : entries) {
            if (!entry)
                menu->addSeparator();
            else if (const ActionRow& row = rowOf(entry); row.menuCaption)
                menu->addAction(ownCaptionView(this->*entry, row, menu));
            else
                menu->addAction(this->*entry);
        }
    }
}

void Actions::fillToolBar(QToolBar* bar) const
{
    for (QAction* Actions::*entry : kToolBar) {
        if (entry)
            bar->addAction(this->*entry);
        else
            bar->addSeparator();
    }
}

void Actions::fillTrayMenu(QMenu* menu) const
{
    for (QAction* Actions::*entry : kTrayMenu) {
        if (entry)
            menu->addAction(this->*entry);
        else
            menu->addSeparator();
    }
}
