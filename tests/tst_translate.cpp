/*
 * Checks that translating a form writes each field of a language-table line into the right
 * property of the matching child component. It also checks that the built-in tables, language
 * switching and Qt's own dialogs follow the chosen language. Most tests build a form with make or
 * makeForm, install a table (an ActiveTable over kLines, or a built-in one through BuiltInTable or
 * LoadLanguageTable), call TranslateForm, and read results back through propertyText so key
 * sequences and string lists compare as plain strings. The active table is shared between tests,
 * so tests that change it put a table back before they return. Each data-driven test pairs a _data
 * method of rows with a method that checks one row at a time.
 */
#include "ActiveTable.h"
#include "DeviceCamera.h"
#include "TestMain.h"
#include "imaging/TestPatternDevice.h"
#include "imaging/gui/FormatDialog.h"
#include "imaging/gui/SourceDialog.h"
#include "intl/Language.h"
#include "intl/QtTranslations.h"
#include "intl/gui/FormComponents.h"
#include "intl/gui/TranslateForm.h"
#include "platform/PixError.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QFileDialog>
#include <QFontDialog>
#include <QGroupBox>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <memory>

namespace {

// Table lines in key=value form, where the key is the form name alone or form.component and fields
// are separated by ~. Several lines probe edge cases the data rows check: an empty value
// (lblBlank), an empty first field (lblEmpty, edKeep), a key differing only in letter case
// (LBLCASE), a trailing empty field (edSet), surplus fields that are expected to be ignored, and |
// and ¤ inside fields.
const QStringList kLines = {
    QStringLiteral("frmTest=Titre de test"),
    QStringLiteral("frmTest.lblCaption=Texte~Astuce"),
    QStringLiteral("frmTest.lblEmpty=~Astuce seule"),
    QStringLiteral("frmTest.lblBlank="),
    QStringLiteral("FRMTEST.LBLCASE=Casse"),
    QStringLiteral("frmTest.lblPicture=Astuce image~ignoré"),
    QStringLiteral("frmTest.btnOK=&Valider~Astuce bouton"),
    QStringLiteral("frmTest.edKeep=~Astuce|ligne 2"),
    QStringLiteral("frmTest.edSet=Nouveau texte~"),
    QStringLiteral("frmTest.tbGo=Aller~Astuce outil"),
    QStringLiteral("frmTest.cbOne=Case~Astuce case"),
    QStringLiteral("frmTest.rbOne=Radio~Astuce radio"),
    QStringLiteral("frmTest.gbBox= Cadre ~Astuce cadre"),
    QStringLiteral("frmTest.memo=Astuce mémo~ignoré"),
    QStringLiteral("frmTest.tvTree=Astuce arbre"),
    QStringLiteral("frmTest.Liste=Date~Message~Complément"),
    QStringLiteral("frmTest.ListeHint=Un~Deux~Astuce liste~ignoré"),
    QStringLiteral("frmTest.pgOne=Premier~ignoré"),
    QStringLiteral("frmTest.pgTwo=Second"),
    QStringLiteral("frmTest.mnuItem=&Article~Astuce article"),
    QStringLiteral("frmTest.N1=Séparateur"),
    QStringLiteral("frmTest.actGo=&Aller~&Menu~Astuce|2~Ctrl+P"),
    QStringLiteral("frmTest.actLose=Perdre~&Autre"),
    QStringLiteral("frmTest.actShift=Décaler~&Menu~~Maj+F12"),
    QStringLiteral("frmTest.jvColor=Autres...~Astuce couleur~Automatique~Tirer"),
    QStringLiteral("frmTest.jvFile=Ouvrir~Astuce fichier~A (*.a)¤*.a¤Tous¤*.*"),
    QStringLiteral("frmTest.panOther=Astuce panneau~ignoré"),
    QStringLiteral("frmTest.Timer1=Ne change rien"),
    QStringLiteral("frmTest.frmOther=Astuce fenêtre"),
    QStringLiteral("frmTest.lblInner=Intérieur"),
};

// The parent owns the new object, so nothing here deletes it. Only widgets get the design tooltip,
// which lets rows see whether translation replaced, cleared or kept it; if constexpr is needed
// because QTimer has no setToolTip, so the call must not be compiled for it.
template <typename T, typename Parent> T* make(Parent* parent, const char* name)
{
    auto* object = new T(parent);
    object->setObjectName(QString::fromLatin1(name));
    if constexpr (std::is_base_of_v<QWidget, T>)
        object->setToolTip(QStringLiteral("Design hint"));
    return object;
}

// The header labels fix the column count, which the rows expect to decide how many fields become
// column titles: Liste has three columns and takes three titles, ListeHint has two and takes the
// third field as its hint.
QTreeWidget* makeList(QWidget* parent, const char* name, const QStringList& titles)
{
    auto* list = make<QTreeWidget>(parent, name);
    list->setRootIsDecorated(false);
    list->setHeaderLabels(titles);
    return list;
}

// One component of each kind, with design texts.
std::unique_ptr<QWidget> makeForm()
{
    auto form = std::make_unique<QWidget>();
    QWidget* f = form.get();
    f->setObjectName(QStringLiteral("frmTest"));
    f->setWindowTitle(QStringLiteral("Design"));
    // lblNoLine has no line in kLines and must keep its design text; lblCase is matched only
    // through the upper-case key.
    for (const char* name : {"lblCaption", "lblEmpty", "lblBlank", "lblCase", "lblNoLine"})
        make<QLabel>(f, name)->setText(QStringLiteral("Design"));
    // A label showing a pixmap is expected to take field 1 as its hint and keep the pixmap, see
    // pictureKeepsItsPixmap.
    auto* picture = make<QLabel>(f, "lblPicture");
    QPixmap pixmap(4, 4);
    pixmap.fill(Qt::red);
    picture->setPixmap(pixmap);
    make<QPushButton>(f, "btnOK")->setText(QStringLiteral("OK"));
    // Both edits start with the same text: edKeep's line has an empty first field and must keep
    // it, edSet's line must replace it.
    make<QLineEdit>(f, "edKeep")->setText(QStringLiteral("saisie"));
    make<QLineEdit>(f, "edSet")->setText(QStringLiteral("saisie"));
    make<QToolButton>(f, "tbGo")->setText(QStringLiteral("Go"));
    make<QCheckBox>(f, "cbOne")->setText(QStringLiteral("Check"));
    make<QRadioButton>(f, "rbOne")->setText(QStringLiteral("Radio"));
    make<QGroupBox>(f, "gbBox")->setTitle(QStringLiteral("Box"));
    make<QPlainTextEdit>(f, "memo")->setPlainText(QStringLiteral("contenu"));
    // Made with root decoration, unlike the lists from makeList; its whole value is expected as a
    // hint, not as column titles.
    make<QTreeWidget>(f, "tvTree")->setRootIsDecorated(true);
    makeList(f, "Liste", {"A", "B", "C"});
    makeList(f, "ListeHint", {"A", "B"});
    auto* tabs = make<QTabWidget>(f, "Onglet");
    // Pages are made without a parent; addTab reparents them under the tab widget, so findChild
    // from the form still reaches pgOne and pgTwo.
    tabs->addTab(make<QWidget>(static_cast<QWidget*>(nullptr), "pgOne"), QStringLiteral("One"));
    tabs->addTab(make<QWidget>(static_cast<QWidget*>(nullptr), "pgTwo"), QStringLiteral("Two"));
    auto* menu = make<QMenu>(f, "pmMenu");
    menu->setTitle(QStringLiteral("Menu"));
    menu->addAction(make<QAction>(menu, "mnuItem"));
    auto* separator = make<QAction>(menu, "N1");
    // Text "-" marks a separator, which the rows expect to stay unchanged despite its N1 line.
    separator->setText(QStringLiteral("-"));
    menu->addAction(separator);
    // Each action starts with a caption, status tip and F8 shortcut, so rows can tell which fields
    // were replaced and which were cleared.
    for (const char* name : {"actGo", "actLose", "actShift"}) {
        auto* action = make<QAction>(f, name);
        action->setText(QStringLiteral("Design"));
        action->setStatusTip(QStringLiteral("Design hint"));
        action->setShortcut(QKeySequence(QStringLiteral("F8")));
        f->addAction(action);
    }
    // The colour and file-name components are known by the properties they carry.
    auto* color = make<QToolButton>(f, "jvColor");
    // These are dynamic properties; QObject::property reads them back under the same names in
    // propertyText.
    for (const char* property : {"customColorCaption", "defaultColorCaption", "dragBarHint"})
        color->setProperty(property, QStringLiteral("Design"));
    auto* file = make<QLineEdit>(f, "jvFile");
    file->setText(QStringLiteral("/tmp/offline.jpg"));
    file->setProperty("dialogTitle", QStringLiteral("Design"));
    file->setProperty("filter", QStringLiteral("Design"));
    make<QWidget>(f, "panOther");
    // A non-widget component with a line in the table; componentsInCreationOrder expects its kind
    // to be None.
    make<QTimer>(f, "Timer1");
    // another window inside this one keeps its texts for its own translation
    auto* other = new QDialog(f);
    // Made with new rather than make, so it starts with no tooltip and the "window inside keeps
    // hint" row expects it still empty.
    other->setObjectName(QStringLiteral("frmOther"));
    make<QLabel>(other, "lblInner")->setText(QStringLiteral("Design"));
    return form;
}

QString propertyText(const QObject* object, const char* property)
{
    // A property never set yields an invalid QVariant whose toString is empty, so rows expecting
    // "" also cover properties translation never wrote.
    const QVariant value = object->property(property);
    if (value.metaType() == QMetaType::fromType<QKeySequence>())
        return value.value<QKeySequence>().toString(QKeySequence::PortableText);
    if (value.metaType() == QMetaType::fromType<QStringList>())
        return value.toStringList().join(u'/');
    return value.toString();
}

// Scope guard that swaps in the built-in table for a language code and restores the previous
// active table when it goes out of scope.
class BuiltInTable
{
public:
    // The previous table is captured in the initializer list, before LoadLanguageTable replaces
    // it.
    explicit BuiltInTable(const QString& code) : m_previous(ActiveLanguageTable())
    {
        LoadLanguageTable(code);
    }
    ~BuiltInTable() { SetActiveLanguageTable(m_previous); }

private:
    // Holding the shared pointer keeps the previous table alive while another one is active.
    std::shared_ptr<const LanguageTable> m_previous;
};

} // namespace

class TestTranslate : public QObject
{
    Q_OBJECT
private slots:
    void fieldsLandWhere_data();
    void fieldsLandWhere();
    void tabsAndColumnTitles();
    void pictureKeepsItsPixmap();
    void componentsInCreationOrder();
    void mainWindowCaptionUnderEnglish();
    void builtInTablesOnWindows_data();
    void builtInTablesOnWindows();
    void applyLanguageTranslatesAndSetsMenuTitles();
    void applyLanguageFailure();
    void ownWindowsFollowTheLanguage_data();
    void ownWindowsFollowTheLanguage();
    void qtDialogsFollowTheLanguage();
};

// An empty component means the form itself; property names the Qt or dynamic property read after
// translation.
void TestTranslate::fieldsLandWhere_data()
{
    QTest::addColumn<QString>("component");
    QTest::addColumn<QByteArray>("property");
    QTest::addColumn<QString>("expected");
    QTest::newRow("window caption") << "" << QByteArray("windowTitle") << "Titre de test";
    QTest::newRow("label caption") << "lblCaption" << QByteArray("text") << "Texte";
    QTest::newRow("label hint") << "lblCaption" << QByteArray("toolTip") << "Astuce";
    // An empty first field clears the caption, while a wholly empty value (lblBlank, next rows)
    // leaves both caption and hint as designed.
    QTest::newRow("label emptied by empty field 1") << "lblEmpty" << QByteArray("text") << "";
    QTest::newRow("label hint alone") << "lblEmpty" << QByteArray("toolTip") << "Astuce seule";
    QTest::newRow("empty value leaves caption") << "lblBlank" << QByteArray("text") << "Design";
    QTest::newRow("empty value leaves hint") << "lblBlank" << QByteArray("toolTip") << "Design hint";
    QTest::newRow("key case ignored") << "lblCase" << QByteArray("text") << "Casse";
    // The lblCase line has one field only; the missing hint field clears the tooltip.
    QTest::newRow("field 2 missing clears hint") << "lblCase" << QByteArray("toolTip") << "";
    QTest::newRow("no line leaves label") << "lblNoLine" << QByteArray("text") << "Design";
    QTest::newRow("picture label takes the hint") << "lblPicture" << QByteArray("toolTip") << "Astuce image";
    QTest::newRow("push button caption") << "btnOK" << QByteArray("text") << "&Valider";
    QTest::newRow("push button hint") << "btnOK" << QByteArray("toolTip") << "Astuce bouton";
    QTest::newRow("edit keeps its text") << "edKeep" << QByteArray("text") << "saisie";
    // A | inside a hint is expected to become a CR LF line break.
    QTest::newRow("edit hint with line break") << "edKeep" << QByteArray("toolTip") << "Astuce\r\nligne 2";
    QTest::newRow("edit text set") << "edSet" << QByteArray("text") << "Nouveau texte";
    QTest::newRow("edit hint cleared") << "edSet" << QByteArray("toolTip") << "";
    QTest::newRow("tool button caption") << "tbGo" << QByteArray("text") << "Aller";
    QTest::newRow("tool button hint") << "tbGo" << QByteArray("toolTip") << "Astuce outil";
    QTest::newRow("check box caption") << "cbOne" << QByteArray("text") << "Case";
    QTest::newRow("check box hint") << "cbOne" << QByteArray("toolTip") << "Astuce case";
    QTest::newRow("radio caption") << "rbOne" << QByteArray("text") << "Radio";
    QTest::newRow("radio hint") << "rbOne" << QByteArray("toolTip") << "Astuce radio";
    // Spaces around the field are kept, with no trimming.
    QTest::newRow("group box title keeps blanks") << "gbBox" << QByteArray("title") << " Cadre ";
    QTest::newRow("group box hint") << "gbBox" << QByteArray("toolTip") << "Astuce cadre";
    QTest::newRow("memo hint") << "memo" << QByteArray("toolTip") << QStringLiteral("Astuce mémo");
    QTest::newRow("memo text kept") << "memo" << QByteArray("plainText") << "contenu";
    QTest::newRow("tree view hint") << "tvTree" << QByteArray("toolTip") << "Astuce arbre";
    QTest::newRow("list column titles")
        << "Liste" << QByteArray("columnTitles") << QStringLiteral("Date/Message/Complément");
    // All three fields of the Liste line become column titles, leaving no hint field, so the
    // tooltip is cleared. ListeHint has two columns, so "Un~Deux~Astuce liste~ignoré" gives titles
    // Un and Deux, hint Astuce liste, and the fourth field is dropped.
    QTest::newRow("list hint after columns, empty") << "Liste" << QByteArray("toolTip") << "";
    QTest::newRow("two columns") << "ListeHint" << QByteArray("columnTitles") << "Un/Deux";
    QTest::newRow("hint after two columns") << "ListeHint" << QByteArray("toolTip") << "Astuce liste";
    QTest::newRow("menu item caption") << "mnuItem" << QByteArray("text") << "&Article";
    QTest::newRow("menu item hint") << "mnuItem" << QByteArray("statusTip") << "Astuce article";
    QTest::newRow("separator skipped") << "N1" << QByteArray("text") << "-";
    QTest::newRow("action caption") << "actGo" << QByteArray("text") << "&Aller";
    // For actions the fields are caption, category, hint and shortcut; the category goes into the
    // dynamic HelpKeyword property, and the hint fills both statusTip and toolTip.
    QTest::newRow("action category") << "actGo" << QByteArray("HelpKeyword") << "&Menu";
    QTest::newRow("action hint") << "actGo" << QByteArray("statusTip") << "Astuce\r\n2";
    QTest::newRow("action tool tip") << "actGo" << QByteArray("toolTip") << "Astuce\r\n2";
    QTest::newRow("action shortcut") << "actGo" << QByteArray("shortcut") << "Ctrl+P";
    // actLose's line stops after two fields, so its F8 shortcut and its hint are both cleared.
    QTest::newRow("action loses shortcut") << "actLose" << QByteArray("shortcut") << "";
    QTest::newRow("action loses hint") << "actLose" << QByteArray("statusTip") << "";
    // The shortcut written with Maj is expected to be read as Shift.
    QTest::newRow("shortcut written Maj") << "actShift" << QByteArray("shortcut") << "Shift+F12";
    QTest::newRow("colour: other colours") << "jvColor" << QByteArray("customColorCaption") << "Autres...";
    QTest::newRow("colour: hint") << "jvColor" << QByteArray("toolTip") << "Astuce couleur";
    QTest::newRow("colour: default") << "jvColor" << QByteArray("defaultColorCaption") << "Automatique";
    QTest::newRow("colour: drag bar") << "jvColor" << QByteArray("dragBarHint") << "Tirer";
    QTest::newRow("file: dialog title") << "jvFile" << QByteArray("dialogTitle") << "Ouvrir";
    QTest::newRow("file: hint") << "jvFile" << QByteArray("toolTip") << "Astuce fichier";
    // Each ¤ in the filter field is expected to become |.
    QTest::newRow("file: filter") << "jvFile" << QByteArray("filter") << "A (*.a)|*.a|Tous|*.*";
    QTest::newRow("file: name kept") << "jvFile" << QByteArray("text") << "/tmp/offline.jpg";
    QTest::newRow("other control hint") << "panOther" << QByteArray("toolTip") << "Astuce panneau";
    // The nested dialog's line is not applied here; its tooltip stays as made, which is empty.
    QTest::newRow("window inside keeps hint") << "frmOther" << QByteArray("toolTip") << "";
    QTest::newRow("window inside keeps labels") << "lblInner" << QByteArray("text") << "Design";
}

void TestTranslate::fieldsLandWhere()
{
    QFETCH(QString, component);
    QFETCH(QByteArray, property);
    QFETCH(QString, expected);
    // The table object is created before the form and stays in scope until the comparison.
    const ActiveTable active(kLines);
    const auto form = makeForm();
    TranslateForm(form.get());
    // findChild searches recursively, so tab pages and the nested dialog's label are found too.
    const QObject* object = component.isEmpty() ? form.get() : form->findChild<QObject*>(component);
    QVERIFY(object);
    QCOMPARE(propertyText(object, property.constData()), expected);
}

void TestTranslate::tabsAndColumnTitles()
{
    const ActiveTable active(kLines);
    const auto form = makeForm();
    TranslateForm(form.get());
    auto* tabs = form->findChild<QTabWidget*>(QStringLiteral("Onglet"));
    // Only the first field of "Premier~ignoré" is expected on the tab.
    QCOMPARE(tabs->tabText(0), QStringLiteral("Premier"));
    QCOMPARE(tabs->tabText(1), QStringLiteral("Second"));
    auto* list = form->findChild<QTreeWidget*>(QStringLiteral("Liste"));
    QCOMPARE(list->headerItem()->text(0), QStringLiteral("Date"));
    QCOMPARE(list->headerItem()->text(2), QStringLiteral("Complément"));
    // The titles must not add or remove columns.
    QCOMPARE(list->columnCount(), 3);
}

void TestTranslate::pictureKeepsItsPixmap()
{
    const ActiveTable active(kLines);
    const auto form = makeForm();
    TranslateForm(form.get());
    auto* picture = form->findChild<QLabel*>(QStringLiteral("lblPicture"));
    QVERIFY(!picture->pixmap().isNull());
    QVERIFY(picture->text().isEmpty());
}

// The expected names show the walk order: depth-first in creation order, entering unnamed widgets
// without listing them, skipping the nested dialog and everything under it, and ending with the
// form's actions, including one owned by another object.
void TestTranslate::componentsInCreationOrder()
{
    QWidget form;
    form.setObjectName(QStringLiteral("frmOrder"));
    auto* group = make<QGroupBox>(&form, "gbFirst");
    make<QLabel>(group, "lblInGroup");
    auto* unnamed = new QWidget(&form);
    make<QCheckBox>(unnamed, "cbInUnnamed");
    make<QTimer>(&form, "Timer1");
    auto* other = new QDialog(&form);
    other->setObjectName(QStringLiteral("frmOther"));
    make<QLabel>(other, "lblOther");
    auto* tabs = make<QTabWidget>(&form, "Onglet");
    tabs->addTab(make<QWidget>(static_cast<QWidget*>(nullptr), "pgPage"), QStringLiteral("Page"));
    make<QSpinBox>(&form, "seFreq");
    auto* action = make<QAction>(&form, "actOwn");
    // This holder has no parent, so the form does not own it or actElsewhere; it is deleted at the
    // end, which also deletes its child action.
    auto* foreign = new QObject;
    foreign->setObjectName(QStringLiteral("holder"));
    auto* elsewhere = make<QAction>(foreign, "actElsewhere");
    form.addAction(action);
    form.addAction(elsewhere);

    QStringList names;
    for (QObject* component : FormComponents(&form))
        names.append(component->objectName());
    QCOMPARE(names, (QStringList{"gbFirst", "lblInGroup", "cbInUnnamed", "Timer1", "Onglet", "pgPage",
                                 "seFreq", "actOwn", "actElsewhere"}));
    // A timer is listed but has no translatable kind, a page parented by addTab counts as a tab
    // sheet, and a foreign action is still an action.
    QCOMPARE(componentKind(form.findChild<QObject*>(QStringLiteral("Timer1"))), ComponentKind::None);
    QCOMPARE(componentKind(form.findChild<QObject*>(QStringLiteral("pgPage"))), ComponentKind::TabSheet);
    QCOMPARE(componentKind(elsewhere), ComponentKind::Action);
    delete foreign;
}

void TestTranslate::mainWindowCaptionUnderEnglish()
{
    QWidget form;
    form.setObjectName(QStringLiteral("frmPixamoor"));
    form.setWindowTitle(QStringLiteral("Conception"));
    {
        const BuiltInTable table(QStringLiteral("US"));
        TranslateForm(&form);
        // Under the US table the design caption stays; under FR it becomes the program's name, and
        // a later US pass leaves that caption unchanged.
        QCOMPARE(form.windowTitle(), QStringLiteral("Conception"));
    }
    {
        const BuiltInTable table(QStringLiteral("FR"));
        TranslateForm(&form);
        QCOMPARE(form.windowTitle(), QStringLiteral("Pixamoor"));
    }
    const BuiltInTable table(QStringLiteral("US"));
    TranslateForm(&form);
    QCOMPARE(form.windowTitle(), QStringLiteral("Pixamoor"));
}

void TestTranslate::builtInTablesOnWindows_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("form");
    QTest::addColumn<QString>("component");
    QTest::addColumn<QByteArray>("property");
    QTest::addColumn<QString>("expected");
    // Each row names a built-in table code, the object name given to the window (which picks the
    // table lines), a component, a property and the expected text.
    QTest::newRow("FR preview hint two lines")
        << "FR"
        << "frmPixamoor"
        << "actPreview" << QByteArray("statusTip")
        << QStringLiteral("Activer le direct\r\n(en désactivé envoie l'image de fin)");
    QTest::newRow("FR preview shortcut") << "FR"
                                         << "frmPixamoor"
                                         << "actPreview" << QByteArray("shortcut") << "F8";
    QTest::newRow("US options caption") << "US"
                                        << "frmPixamoor"
                                        << "actOptions" << QByteArray("text") << "&Preferences...";
    // actAbout starts with F2 in the test window; under FR its shortcut is expected to be cleared.
    QTest::newRow("FR about keeps no shortcut") << "FR"
                                                << "frmPixamoor"
                                                << "actAbout" << QByteArray("shortcut") << "";
    QTest::newRow("FR edHG keeps text") << "FR"
                                        << "frmTexte"
                                        << "edHG" << QByteArray("text") << "%dt";
    QTest::newRow("FR edHG hint") << "FR"
                                  << "frmTexte"
                                  << "edHG" << QByteArray("toolTip")
                                  << "%dt : Date et heure\r\n%d : Date\r\n%t : Heure\r\n%ld : Date au format "
                                     "long\r\n%lt : Heure au format long";
    QTest::newRow("US log columns") << "US"
                                    << "frmLog"
                                    << "Liste" << QByteArray("columnTitles")
                                    << "Date and time/Message/Details";
    QTest::newRow("FR log list hint empty") << "FR"
                                            << "frmLog"
                                            << "Liste" << QByteArray("toolTip") << "";
    QTest::newRow("FR offline filter")
        << "FR"
        << "frmOptions"
        << "jvFin" << QByteArray("filter")
        << "Fichier image JPEG (*.jpg)|*.jpg|Bitmaps (*.bmp)|*.bmp|Tous (*.jpg;*.bmp)|*.jpg;*.bmp";
    QTest::newRow("US offline dialog title") << "US"
                                             << "frmOptions"
                                             << "jvFin" << QByteArray("dialogTitle") << "Open";
    QTest::newRow("FR HTTP label two lines")
        << "FR"
        << "frmOptions"
        << "lblHTTP" << QByteArray("text")
        << QStringLiteral("Dernier accès Web à (pas d'accès) de (IP inconnue)\r\n(Client inconnu)");
}

void TestTranslate::builtInTablesOnWindows()
{
    QFETCH(QString, code);
    QFETCH(QString, form);
    QFETCH(QString, component);
    QFETCH(QByteArray, property);
    QFETCH(QString, expected);
    QWidget window;
    window.setObjectName(form);
    // Every row builds the same components; only the window's object name differs. The F2 shortcut
    // lets rows show whether a shortcut was replaced (F8) or cleared.
    for (const char* name : {"actPreview", "actOptions", "actAbout"}) {
        auto* action = make<QAction>(&window, name);
        action->setShortcut(QKeySequence(QStringLiteral("F2")));
    }
    make<QLineEdit>(&window, "edHG")->setText(QStringLiteral("%dt"));
    makeList(&window, "Liste", {"1", "2", "3"});
    auto* file = make<QLineEdit>(&window, "jvFin");
    // Both dynamic properties are created empty so that propertyText reads whatever translation
    // writes into them.
    file->setProperty("dialogTitle", QString());
    file->setProperty("filter", QString());
    make<QLabel>(&window, "lblHTTP");
    const BuiltInTable table(code);
    TranslateForm(&window);
    QCOMPARE(propertyText(window.findChild<QObject*>(component), property.constData()), expected);
}

void TestTranslate::applyLanguageTranslatesAndSetsMenuTitles()
{
    // ApplyLanguage changes the active table, so it is saved here and restored at the end.
    const auto previous = ActiveLanguageTable();
    QWidget main;
    main.setObjectName(QStringLiteral("frmPixamoor"));
    QMenuBar bar(&main);
    QWidget log;
    log.setObjectName(QStringLiteral("frmLog"));
    for (const char* name : {"actSource", "actPreview", "actOptions", "aMajWeb"}) {
        auto* action = make<QAction>(&main, name);
        action->setProperty("HelpKeyword", QStringLiteral("Design"));
        // One menu per action, so bar.actions() yields the four menu entries in creation order for
        // the title check.
        QMenu* menu = bar.addMenu(QStringLiteral("Design"));
        menu->addAction(action);
    }
    // The null entry in the window list is expected to be tolerated; this call is expected to
    // select the US table, give English menu titles, translate the log window and leave no
    // override cursor.
    ApplyLanguage(true, LanguageChoice{false, true, QString()}, {&main, nullptr, &log}, &bar);
    QStringList titles;
    for (QAction* entry : bar.actions())
        titles.append(entry->menu()->title());
    QCOMPARE(titles, (QStringList{"&Picture", "&View", "&Options", "&?"}));
    QCOMPARE(log.windowTitle(), QStringLiteral("History"));
    QCOMPARE(LanguageCode(), QStringLiteral("US"));
    QVERIFY(!QApplication::overrideCursor());

    // With these arguments the titles come back in French, so this choice selects the French table
    // despite the "US" string.
    ApplyLanguage(true, LanguageChoice{true, true, QStringLiteral("US")}, {&main, &log}, &bar);
    titles.clear();
    for (QAction* entry : bar.actions())
        titles.append(entry->menu()->title());
    QCOMPARE(titles, (QStringList{"&Image", "&Affichage", "&Options", "&?"}));
    QCOMPARE(log.windowTitle(), QStringLiteral("Historique"));
    QCOMPARE(main.windowTitle(), QStringLiteral("Pixamoor"));

    // without reload the table stays; only the windows follow it
    log.setWindowTitle(QStringLiteral("Design"));
    // With reload false, the French table is still active and only the listed window is translated
    // again.
    ApplyLanguage(false, LanguageChoice{false, true, QString()}, {&log});
    QCOMPARE(log.windowTitle(), QStringLiteral("Historique"));
    SetActiveLanguageTable(previous);
}

void TestTranslate::applyLanguageFailure()
{
    const auto previous = ActiveLanguageTable();
    QWidget log;
    log.setObjectName(QStringLiteral("frmLog"));
    log.setWindowTitle(QStringLiteral("Design"));
    LoadLanguageTable(QStringLiteral("FR"));
    // Loading "xx" must throw PixError. Afterwards the code is "xx", Msg returns the key itself
    // for lack of an entry, no override cursor remains, and the window keeps its title.
    QVERIFY_THROWS_EXCEPTION(PixError,
                             ApplyLanguage(true, LanguageChoice{false, false, QStringLiteral("xx")}, {&log}));
    QVERIFY(!QApplication::overrideCursor());
    QCOMPARE(LanguageCode(), QStringLiteral("xx"));
    QCOMPARE(Msg(QStringLiteral("AppStop")), QStringLiteral("AppStop"));
    QCOMPARE(log.windowTitle(), QStringLiteral("Design"));
    // the program goes on: translating with the empty table changes nothing
    TranslateForm(&log);
    QCOMPARE(log.windowTitle(), QStringLiteral("Design"));
    SetActiveLanguageTable(previous);
}

void TestTranslate::ownWindowsFollowTheLanguage_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<QString>("component");
    QTest::addColumn<QByteArray>("property");
    QTest::addColumn<QString>("expected");

    QTest::newRow("US format caption") << "US"
                                       << "format"
                                       << "" << QByteArray("windowTitle") << "Video format";
    QTest::newRow("US format label") << "US"
                                     << "format"
                                     << "lblTaille" << QByteArray("text") << "Frame size :";
    QTest::newRow("US format cancel") << "US"
                                      << "format"
                                      << "btnAnnuler" << QByteArray("text") << "Cancel";
    QTest::newRow("US source caption") << "US"
                                       << "source"
                                       << "" << QByteArray("windowTitle") << "Picture settings";
    QTest::newRow("US source default") << "US"
                                       << "source"
                                       << "btnDefaut" << QByteArray("text") << "Default";
    QTest::newRow("FR format caption") << "FR"
                                       << "format"
                                       << "" << QByteArray("windowTitle") << "Format vidéo";
    QTest::newRow("FR source default") << "FR"
                                       << "source"
                                       << "btnDefaut" << QByteArray("text") << "Défaut";
}

void TestTranslate::ownWindowsFollowTheLanguage()
{
    QFETCH(QString, code);
    QFETCH(QString, dialog);
    QFETCH(QString, component);
    QFETCH(QByteArray, property);
    QFETCH(QString, expected);
    // Declared in dependency order, so destruction runs in reverse: the table guard first, then
    // the window, the camera and finally the device.
    TestPatternDevice device;
    DeviceCamera camera(device);
    std::unique_ptr<QDialog> window;
    // The format dialog is built from the device's frame sizes and current size, the source dialog
    // from the camera.
    if (dialog == u"format")
        window = std::make_unique<FormatDialog>(device.frameSizes(), device.frameSize());
    else
        window = std::make_unique<SourceDialog>(camera);
    const BuiltInTable table(code);
    TranslateForm(window.get());
    QObject* target = component.isEmpty() ? window.get() : window->findChild<QObject*>(component);
    QVERIFY(target);
    QCOMPARE(propertyText(target, property.constData()), expected);
    // The test pattern's name, shown in the list of sources.
    QCOMPARE(Msg(QStringLiteral("MireTest")),
             code == u"US" ? QStringLiteral("Pixamoor test pattern") : TestPatternDevice::description());
}

// Qt's own dialogs speak the interface's language, and switch with it.
void TestTranslate::qtDialogsFollowTheLanguage()
{
    const QString english = QStringLiteral("Look in:");
    // This choice is expected to install Qt's French translations, which the next lines check
    // through QCoreApplication::translate.
    ApplyLanguage(true, LanguageChoice{true, false, {}}, {});
    QCOMPARE(QtTranslations::installed(), QStringLiteral("fr"));
    const QString lookIn = QCoreApplication::translate("QFileDialog", "Look in:");
    QVERIFY2(lookIn != english, qPrintable(lookIn));

    QFileDialog files;
    // The non-native dialog creates Qt's own widgets, so the lookInLabel child exists for
    // findChild.
    files.setOption(QFileDialog::DontUseNativeDialog);
    auto* label = files.findChild<QLabel*>(QStringLiteral("lookInLabel"));
    QVERIFY(label);
    QCOMPARE(label->text(), lookIn);
    QFontDialog fonts;
    fonts.setOption(QFontDialog::DontUseNativeDialog);
    // Reads the check box texts anew on each call, so the later QTRY checks see texts changed
    // after the language switch.
    auto boxTexts = [&fonts] {
        QStringList texts;
        for (const QCheckBox* box : fonts.findChildren<QCheckBox*>())
            texts << box->text();
        return texts;
    };
    const QString strikeout = QCoreApplication::translate("QFontDialog", "Stri&keout");
    QVERIFY(strikeout != QStringLiteral("Stri&keout"));
    QVERIFY2(boxTexts().contains(strikeout), qPrintable(boxTexts().join(u',')));
    // The overwrite question of the save dialog.
    QVERIFY(QCoreApplication::translate("QFileDialog", "%1 already exists.\nDo you want to replace it?") !=
            QStringLiteral("%1 already exists.\nDo you want to replace it?"));

    // English again: Qt's own texts, in the dialogs already open too.
    ApplyLanguage(true, LanguageChoice{false, true, {}}, {});
    QCOMPARE(QtTranslations::installed(), QString());
    // QTRY_ keeps polling, since dialogs already open may take an event-loop pass to retranslate.
    QTRY_COMPARE(label->text(), english);
    QTRY_VERIFY2(boxTexts().contains(QStringLiteral("Stri&keout")), qPrintable(boxTexts().join(u',')));
    // A table that cannot be loaded leaves Qt in English.
    QVERIFY_THROWS_EXCEPTION(PixError,
                             ApplyLanguage(true, LanguageChoice{false, false, QStringLiteral("XX")}, {}));
    QCOMPARE(QtTranslations::installed(), QString());
    // Ends with the French table loaded as the active one.
    LoadLanguageTable(QStringLiteral("FR"));
}

PIXAMOOR_TEST_MAIN(TestTranslate)

#include "tst_translate.moc"
