// Both sign-in views under a dark desktop palette (Qt's Fusion style with a
// dark palette, as a dark desktop theme hands it to Qt), read from their
// rendered pixels: every text shown must stand out 4.5:1 from what it is
// drawn on, and in the QML pages the keyboard's place must show after Tab.
// Glyphs are drawn without anti-aliasing, so a text's pixels carry its
// colour; the reading copes with blended edges all the same.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPalette>
#include <QPushButton>
#include <QQuickItem>
#include <QQuickWidget>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "QmlViewTestSupport.h"
#include "SignInShots.h"
#include "TextContrast.h"
#include "pre_session/view/BrokerUrlInteraction.h"
#include "pre_session/view/DisclaimerInteraction.h"
#include "pre_session/view/DomainLoginInteraction.h"
#include "pre_session/view/PasswordChangeInteraction.h"
#include "pre_session/view/SmartcardCertSelectInteraction.h"
#include "pre_session/view/SmartcardPinInteraction.h"
#include "pre_session/view/VmListInteraction.h"
#include "pre_session/view/qt/PreSessionView_Qt.h"
#include "session_base/view/impls/qt/View_Qt.h"

namespace
{
// The WCAG AA minimum for text of normal size, applied here to large text as well.
constexpr double kReadable = 4.5;

QPalette dark_palette()
{
    QPalette palette;
    const QColor window(0x35, 0x35, 0x35);
    const QColor base(0x2a, 0x2a, 0x2a);
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, Qt::white);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::AlternateBase, QColor(0x42, 0x42, 0x42));
    palette.setColor(QPalette::ToolTipBase, window);
    palette.setColor(QPalette::ToolTipText, Qt::white);
    palette.setColor(QPalette::Text, Qt::white);
    // Lighter than a typical disabled grey on purpose of the measurement: against the 0x2a base it
    // stands about 6:1 apart, above the 4.5 limit.
    palette.setColor(QPalette::PlaceholderText, QColor(0xa8, 0xa8, 0xa8));
    palette.setColor(QPalette::Button, window);
    palette.setColor(QPalette::ButtonText, Qt::white);
    palette.setColor(QPalette::BrightText, Qt::red);
    palette.setColor(QPalette::Link, QColor(0x7f, 0xb8, 0xff));
    // Every pair of this palette stands 4.5:1 or more apart: what fails is
    // the client's own.
    palette.setColor(QPalette::Highlight, QColor(0x1f, 0x5f, 0xa0));
    // White on this highlight blue comes to about 6.6:1, so a selected row that fails does so
    // through other colours.
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Light, QColor(0x50, 0x50, 0x50));
    palette.setColor(QPalette::Midlight, QColor(0x45, 0x45, 0x45));
    palette.setColor(QPalette::Mid, QColor(0x25, 0x25, 0x25));
    palette.setColor(QPalette::Dark, QColor(0x20, 0x20, 0x20));
    palette.setColor(QPalette::Shadow, Qt::black);
    return palette;
}

// The dark desktop: Fusion, its dark palette, glyphs without blended edges.
void go_dark()
{
    // Needs a running QApplication, so both tests build their view first. The style is set before
    // the palette because setting a style can bring its own colours into the application's
    // palette.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setPalette(dark_palette());
    QFont font = QApplication::font();
    font.setStyleStrategy(QFont::NoAntialias);
    QApplication::setFont(font);
}

// One text to measure: a name for the failure message, and the rectangle it is drawn in, in the
// coordinates of the dialog or the QML scene.
struct Text
{
    QString name;
    QRect region;
};

QString widget_name(const QWidget& widget, const QString& text)
{
    // The three-string form of arg() fills the places in one pass, so a "%1" inside a widget's
    // text is not replaced. The text is cut to 40 characters to keep failure lines short.
    return QStringLiteral("%1 %2 \"%3\"")
        .arg(QString::fromLatin1(widget.metaObject()->className()), widget.objectName(), text.left(40));
}

// Where a widget's own region shows in its window, inset past its frame.
QRect shown_region(const QWidget& widget, const QWidget& window, int inset)
{
    // The visible region is already cut by the parents, so a widget partly scrolled away gives
    // just its visible part. The inset keeps the frame's colour out of the reading: a fully
    // visible 100 by 30 button with inset 3 gives 94 by 24 pixels.
    const QRect visible = widget.visibleRegion().boundingRect().intersected(
        widget.rect().adjusted(inset, inset, -inset, -inset));
    // Moves the rectangle from the widget's coordinates to the window's, which are those of the
    // grabbed picture.
    return visible.translated(widget.mapTo(&window, QPoint(0, 0)));
}

// The texts a dialog shows, each with the region it is drawn in. Disabled
// controls are left out, as the guidelines leave them out.
std::vector<Text> dialog_texts(QWidget& dialog)
{
    std::vector<Text> texts;
    for (QWidget* widget : dialog.findChildren<QWidget*>())
    {
        // Visibility is asked relative to the dialog, so children on a hidden page are skipped.
        if (!widget->isVisibleTo(&dialog) || !widget->isEnabled())
            continue;
        // The order of these casts matters in one place: QHeaderView is itself a
        // QAbstractItemView, so it has to be tested first or its sections would be treated as
        // ordinary cells.
        if (auto* label = qobject_cast<QLabel*>(widget))
        {
            // A label showing a pixmap holds a picture and no text to measure.
            if (!label->text().trimmed().isEmpty() && label->pixmap().isNull())
                texts.push_back({widget_name(*label, label->text()), shown_region(*label, dialog, 0)});
        }
        else if (auto* box = qobject_cast<QCheckBox*>(widget))
        {
            // The text beside the mark.
            const int mark = box->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, box) +
                             box->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, box);
            // Moving the left edge leaves the right one in place, so the region narrows by the
            // mark: a 16 pixel indicator with 4 pixels of spacing takes 20 off. This expects the
            // mark on the left, as in a left-to-right layout.
            QRect region = shown_region(*box, dialog, 0);
            region.setLeft(region.left() + mark);
            texts.push_back({widget_name(*box, box->text()), region});
        }
        else if (auto* button = qobject_cast<QPushButton*>(widget))
        {
            texts.push_back({widget_name(*button, button->text()), shown_region(*button, dialog, 3)});
        }
        else if (auto* edit = qobject_cast<QLineEdit*>(widget))
        {
            // An empty field is measured too if it has a placeholder, since that is what the user
            // reads there. Its name in a failure line then shows an empty text.
            if (!edit->text().isEmpty() || !edit->placeholderText().isEmpty())
                texts.push_back({widget_name(*edit, edit->text()), shown_region(*edit, dialog, 3)});
        }
        else if (auto* header = qobject_cast<QHeaderView*>(widget))
        {
            // Section and cell positions are relative to the viewport, not to the header or view,
            // so the viewport's own origin is what must be added.
            const QPoint origin = header->viewport()->mapTo(&dialog, QPoint(0, 0));
            for (int section = 0; section < header->count(); ++section)
            {
                // Three pixels come off each side to leave out the separators: a section at 200
                // that is 100 wide is read from 203 to 296. The use of the full height fits a
                // horizontal header.
                const QRect cell(header->sectionViewportPosition(section) + 3, 3, header->sectionSize(section) - 6,
                                 header->height() - 6);
                texts.push_back({widget_name(*header, QString::number(section)), cell.translated(origin)});
            }
        }
        else if (auto* view = qobject_cast<QAbstractItemView*>(widget))
        {
            const QPoint origin = view->viewport()->mapTo(&dialog, QPoint(0, 0));
            const QRect shown = view->viewport()->rect();
            QAbstractItemModel* model = view->model();
            // A view without a model is passed over. Rows directly under the root index are
            // visited, so deeper levels of a tree are not measured.
            for (int row = 0; model && row < model->rowCount(view->rootIndex()); ++row)
                for (int column = 0; column < model->columnCount(view->rootIndex()); ++column)
                {
                    const QModelIndex index = model->index(row, column, view->rootIndex());
                    // Cutting to the viewport leaves nothing of a cell that is scrolled out, and
                    // the test below then drops it. The small inset keeps grid lines and
                    // neighbouring cells out of the reading.
                    const QRect cell = view->visualRect(index).intersected(shown).adjusted(2, 1, -2, -1);
                    if (!cell.isEmpty() && !index.data().toString().isEmpty())
                        texts.push_back({widget_name(*view, index.data().toString()), cell.translated(origin)});
                }
        }
    }
    return texts;
}

// The texts a reader cannot read in one picture, described.
std::vector<std::string> unreadable(const QImage& picture, const std::vector<Text>& texts, const std::string& where)
{
    std::vector<std::string> found;
    for (const Text& text : texts)
    {
        // A sliver left by clipping has too few pixels to judge. It is passed over here, although
        // the caller has already counted it as measured.
        if (text.region.width() < 3 || text.region.height() < 3)
            continue;
        const text_contrast::Reading reading = text_contrast::read(picture, text.region);
        // The weakest contrast found in the region decides. Exactly 4.5 passes.
        if (reading.weakest < kReadable)
            found.push_back(where + ": " + text_contrast::describe(text.name, reading).toStdString());
    }
    return found;
}

std::string joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}
}  // namespace

TEST(DarkPaletteContrastTest, EveryWidgetDialogsTextsStandOutFromADarkPalette)
{
    // Locals are destroyed in reverse order, so the home folder and the arguments outlast the view
    // built with them.
    view_test::TemporaryHome home;
    view_test::Arguments args;
    View_Qt view("Halvane Vorix Client", args.argc, args.argv, "", [](View_Qt& v) {
        PreSessionViewEntry entry;
        entry.view = std::make_shared<PreSessionView_Qt>(&v);
        return entry;
    });
    // Comes after the view, which brings up the application, and before make_shots(), so the
    // dialogs are created under the dark palette.
    go_dark();
    auto& presession = static_cast<PreSessionView_Qt&>(*view.get_the_presession_view());
    // Declared after the view and filled by make_shots(), so the widgets it holds stay alive
    // through the loop and are released before the view.
    std::vector<std::shared_ptr<QWidget>> keep;
    const std::vector<sign_in_shots::Shot> shots = sign_in_shots::make_shots(view, presession, keep);
    // Without this floor an empty list of shots would pass, as no text could fail.
    ASSERT_GT(shots.size(), 10u);
    std::vector<std::string> failures;
    size_t measured = 0;
    for (const sign_in_shots::Shot& shot : shots)
    {
        shot.dialog->show();
        // Lets the pending layout and paint events run, so the picture and the regions come from
        // the finished dialog.
        QApplication::processEvents();
        const QImage picture = shot.dialog->grab().toImage();
        // Must be read while the dialog is still shown: the visible region of a hidden widget is
        // empty, and its texts would be skipped as slivers.
        const std::vector<Text> texts = dialog_texts(*shot.dialog);
        measured += texts.size();
        for (const std::string& failure : unreadable(picture, texts, shot.name))
            failures.push_back(failure);
        shot.dialog->hide();
    }
    // Guards against a pass where the dialogs came up but hardly any text was found in them.
    EXPECT_GT(measured, 50u);
    EXPECT_TRUE(failures.empty()) << joined(failures);
}

namespace
{
bool is_text_item(const QQuickItem& item)
{
    // QML gives types it extends generated class names, so the item's own name may not match.
    // Walking up the superclasses finds the built-in type underneath. Names are compared because
    // these classes are not in Qt's public headers.
    for (const QMetaObject* type = item.metaObject(); type; type = type->superClass())
    {
        const QByteArray name(type->className());
        if (name == "QQuickText" || name == "QQuickTextInput" || name == "QQuickTextEdit")
            return true;
    }
    return false;
}

// The scene region an item shows in: its own, cut by every clipping parent.
QRectF shown_rect(QQuickItem& item)
{
    // Parents that do not clip leave the rectangle as it is, since Qt Quick draws children beyond
    // such a parent. A text scrolled out of a clipping list ends up empty, and page_texts() drops
    // it.
    QRectF rect = item.mapRectToScene(item.boundingRect());
    for (QQuickItem* parent = item.parentItem(); parent; parent = parent->parentItem())
        if (parent->clip())
            rect = rect.intersected(parent->mapRectToScene(parent->boundingRect()));
    return rect;
}

// What lies over a page and takes the reader's eye: a modal popup hides the
// page behind it; a bubble covers the texts under it.
const char* const kOverlays[] = {"popupBox", "errorBubble", "nameBubble", "capsLockBubble", "editBubble"};

void collect_texts(QQuickItem* item, std::vector<std::pair<QQuickItem*, QRectF>>& texts)
{
    // Hidden, faded (a disabled control) or disabled: not read.
    if (!item || !item->isVisible() || item->opacity() < 0.95 || !item->isEnabled())
        return;
    // Reached when the item and its ancestors within the walk passed the test above. Opacity is an
    // item's own value, not multiplied by its parents', so a text at 1.0 inside a parent at 0.5 is
    // left out because the walk stopped at that parent.
    if (is_text_item(*item) && !item->property("text").toString().trimmed().isEmpty())
        texts.emplace_back(item, shown_rect(*item));
    for (QQuickItem* child : item->childItems())
        collect_texts(child, texts);
}

void shown_overlays(QQuickItem* item, std::vector<QQuickItem*>& found)
{
    // Looser than the test in collect_texts(): an overlay that is still fading in or out already
    // blends with the texts beneath it, so it counts at any opacity above zero.
    if (!item || !item->isVisible() || item->opacity() <= 0)
        return;
    for (const char* name : kOverlays)
        if (item->objectName() == QLatin1String(name))
            found.push_back(item);
    // The walk goes on below an overlay that was found, so a bubble inside a popup is listed as
    // well.
    for (QQuickItem* child : item->childItems())
        shown_overlays(child, found);
}

bool inside(const QQuickItem* item, const QQuickItem* ancestor)
{
    // The item itself counts, so an overlay is inside itself.
    for (; item; item = item->parentItem())
        if (item == ancestor)
            return true;
    return false;
}

class QmlDarkPalette : public qml_sign_in_test::QmlSignInTest
{
public:
    // The base fixture has built the view by now, and pages shown by the tests come later, so they
    // are made under the dark palette. The fixed window size keeps the layout, and with it the
    // number of visible texts, the same from run to run.
    QmlDarkPalette()
    {
        go_dark();
        view->getMainWindow()->resize(1100, 760);
    }

    // Pairs the visible texts with the open overlays and keeps those a reader can see. With a
    // popupBox open, its own texts stay and those of the page behind it go; with an errorBubble
    // open, just the texts it touches go.
    std::vector<Text> page_texts()
    {
        settle();
        std::vector<std::pair<QQuickItem*, QRectF>> items;
        collect_texts(shell(), items);
        std::vector<QQuickItem*> overlays;
        shown_overlays(shell(), overlays);
        std::vector<Text> texts;
        for (const auto& [item, rect] : items)
        {
            bool hidden = false;
            for (QQuickItem* overlay : overlays)
            {
                // An overlay does not hide its own contents, but another one can: a bubble's text
                // is dropped while a popupBox is open, unless the bubble lies inside that popup.
                if (inside(item, overlay))
                    continue;
                const bool modal = overlay->objectName() == QLatin1String("popupBox");
                hidden = hidden || modal || rect.intersects(shown_rect(*overlay));
            }
            if (hidden || rect.width() < 3 || rect.height() < 3)
                continue;
            // Scene positions are fractional, and toAlignedRect() rounds outwards so no edge pixel
            // is lost: 10.4 to 20.2 becomes 10 to 21.
            texts.push_back({QStringLiteral("%1 \"%2\"").arg(item->objectName(),
                                                             item->property("text").toString().left(40)),
                             rect.toAlignedRect()});
        }
        return texts;
    }
    void check_page(const std::string& name, std::vector<std::string>& failures, size_t& measured)
    {
        const std::vector<Text> texts = page_texts();
        measured += texts.size();
        // Grabbed after page_texts(), which settles the page first, so the picture shows the state
        // the regions were taken from.
        const QImage picture = host()->grabFramebuffer();
        for (const std::string& failure : unreadable(picture, texts, name))
            failures.push_back(failure);
    }
};

std::vector<ConnectionBrokerClient::DesktopInfo> two_desktops()
{
    std::vector<ConnectionBrokerClient::DesktopInfo> list(2);
    list[0].name = "Office Desktop";
    list[0].id = "office";
    list[1].name = "Lab Workstation";
    list[1].id = "lab";
    list[1].reset_allowed = true;
    return list;
}
}  // namespace

TEST_F(QmlDarkPalette, EveryQmlPagesTextsStandOutFromADarkPalette)
{
    std::vector<std::string> failures;
    size_t measured = 0;

    BrokerUrlInteraction* address = presession.get_broker_url_interaction(nullptr);
    // Handed over by address, so it is kept for the whole test body.
    std::vector<SavedConnectionInfo> none;
    address->setSavedConnections(&none);
    presession.show(address);
    check_page("address", failures, measured);

    presession.get_error_interaction("Unknown user name or bad password.", ErrorInteraction::ERROR_TYPE_ERROR);
    DomainLoginInteraction* login = presession.get_domain_login_interaction({});
    login->setSecurityIndicator(SecurityIndicatorInteraction::SECURITY_GOOD, "broker.example.com");
    login->set_domains({"CORP", "LAB"}, 0);
    presession.show(login);
    check_page("sign-in", failures, measured);
    presession.show(
        presession.get_error_interaction("Unknown user name or bad password.", ErrorInteraction::ERROR_TYPE_ERROR));
    check_page("sign-in error", failures, measured);
    // The error has to go before the next page is read: page_texts() would drop the texts an open
    // bubble covers, and they would go unmeasured without a failure.
    presession.get_error_interaction("", ErrorInteraction::ERROR_TYPE_ERROR)->hide_interaction();

    PasswordChangeInteraction* change = presession.get_password_change_interaction();
    change->set_info("Update password for CORP\\alice");
    presession.show(change);
    check_page("password change", failures, measured);

    VmListInteraction* list = presession.get_vm_list_interaction();
    list->set_desktop_list(two_desktops());
    presession.show(list);
    // The cell's object name ends in the desktop's name, so it has to match the second entry of
    // two_desktops(). The page is then read in its state after the click.
    click(onPage(list, "cell_Lab Workstation"));
    check_page("desktops", failures, measured);
    presession.show(presession.get_disclaimer_interaction("Use these desktops for work only."));
    check_page("disclaimer", failures, measured);
    // Hidden for the same reason as the error above, so that it cannot take texts of the card
    // pages out of the reading.
    presession.get_disclaimer_interaction("")->hide_interaction();

    SmartcardPinInteraction* pin = presession.get_smartcard_pin_interaction({});
    // The sign-in page used the good indicator; the alert one here gets its colours measured too.
    pin->setSecurityIndicator(SecurityIndicatorInteraction::SECURITY_ALERT, "https://broker.example.com");
    pin->set_card_label("Halvane Demo Card");
    // The notice is filled in so that its text is there to be measured.
    pin->set_notice("The card reports that few PIN attempts are left.");
    presession.show(pin);
    check_page("card PIN", failures, measured);

    SmartcardCertSelectInteraction* certificates = presession.get_smartcard_cert_select_interaction(nullptr);
    certificates->set_certificates({{"CN=Demo User, O=Halvane", "CN=Halvane Card CA", "2027-12-16 01:00 UTC"},
                                    {"CN=Demo User (signing), O=Halvane", "CN=Halvane Card CA",
                                     "2028-06-30 12:00 UTC"}});
    presession.show(certificates);
    check_page("certificates", failures, measured);

    // Pages that came up blank, or texts all hidden by an overlay, would otherwise pass with
    // nothing measured.
    EXPECT_GT(measured, 40u);
    EXPECT_TRUE(failures.empty()) << joined(failures);
}

namespace
{
// The pixels just outside an item, where a focus frame is drawn: a ring
// `width` pixels wide around its scene rectangle.
std::vector<QPoint> ring_around(QQuickItem& item, int width)
{
    // The inner rectangle is rounded outwards, so the ring starts at the first pixel wholly
    // outside the item.
    const QRect inner = item.mapRectToScene(item.boundingRect()).toAlignedRect();
    const QRect outer = inner.adjusted(-width, -width, width, width);
    std::vector<QPoint> points;
    // A QRect's bottom and right are its last pixels, hence the inclusive bounds. An item of 100
    // by 30 with width 2 gives 104 * 34 - 100 * 30 = 536 points.
    for (int y = outer.top(); y <= outer.bottom(); ++y)
        for (int x = outer.left(); x <= outer.right(); ++x)
            if (!inner.contains(x, y))
                points.emplace_back(x, y);
    return points;
}
}  // namespace

// After Tab the focused control is framed: around it, most of a ring 2
// pixels wide changes to a colour 3:1 or more from what it was.
TEST_F(QmlDarkPalette, TheKeyboardsPlaceShowsAfterTab)
{
    BrokerUrlInteraction* address = presession.get_broker_url_interaction(nullptr);
    std::vector<SavedConnectionInfo> none;
    address->setSavedConnections(&none);
    address->setBrokerUrl("broker.example.com");
    presession.show(address);
    // An item has active focus, as checked in each step below, when its window has the keyboard as
    // well.
    focusWindow();
    QQuickItem* field = onPage(address, "addressInput");
    QQuickItem* name = onPage(address, "nameInput");
    QQuickItem* next = onPage(address, "connectButton");
    QQuickItem* check = onPage(address, "directCheckBox");
    // Checked before use, as the steps below dereference these items.
    ASSERT_TRUE(field && name && next && check);
    // The reason matters: Qt Quick Controls report visual focus when focus arrives by the
    // keyboard, not when it comes from a click.
    field->forceActiveFocus(Qt::TabFocusReason);
    settle();

    // Tab goes from the address to the name and on to the check box; NEXT
    // takes the keyboard when given it.
    const struct
    {
        const char* what;
        QQuickItem* item;
        // The steps depend on their order, since each key press moves on from the control the step
        // before it reached.
        std::function<void()> reach;
    } steps[] = {
        {"the name field", name, [&] { QTest::keyClick(host(), Qt::Key_Tab); }},
        {"the check box", check, [&] { QTest::keyClick(host(), Qt::Key_Tab); }},
        {"the NEXT button", next, [&] { next->forceActiveFocus(Qt::TabFocusReason); }},
    };
    for (const auto& step : steps)
    {
        settle();
        // Taken while the previous control still has the focus, so the ring around this step's
        // item is in its unfocused state.
        const QImage before = host()->grabFramebuffer();
        step.reach();
        settle();
        // Stops here if the focus went elsewhere, since the ring would then be measured around the
        // wrong control.
        ASSERT_TRUE(step.item->hasActiveFocus()) << step.what;
        const QImage after = host()->grabFramebuffer();
        const std::vector<QPoint> ring = ring_around(*step.item, 2);
        size_t changed = 0;
        // Compares each pixel with itself before the focus moved. Points outside the picture
        // cannot count as changed but stay in the ring's size, so a frame cut off by the window's
        // edge counts against the control.
        for (const QPoint& point : ring)
            if (before.rect().contains(point) &&
                text_contrast::ratio(before.pixel(point), after.pixel(point)) >= 3.0)
                ++changed;
        // At least half the ring must change: 268 of 536 points is enough. Doubling the count
        // avoids the rounding of an integer division on odd sizes.
        EXPECT_GE(changed * 2, ring.size()) << step.what << ": " << changed << " of " << ring.size()
                                            << " pixels around it stand out 3:1 from before";
    }
}
