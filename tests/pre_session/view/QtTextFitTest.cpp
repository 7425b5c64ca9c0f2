// No text is cut in any widget sign-in dialog, in English and in German: a
// one-line text fits its widget's width, a wrapping label fits its height.
#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QPixmap>
#include <QScrollArea>

#include "QtViewTestSupport.h"
#include "SignInShots.h"

namespace
{
using namespace qt_sign_in_test;

std::vector<std::string> cut_texts(QWidget& dialog)
{
    std::vector<std::string> cut;
    for (QLabel* label : dialog.findChildren<QLabel*>())
    {
        if (!label->isVisibleTo(&dialog) || label->text().isEmpty())
            continue;
        const bool fits = label->wordWrap() ? label->heightForWidth(label->width()) <= label->height()
                                            : label->sizeHint().width() <= label->width();
        if (!fits)
            cut.push_back(label->objectName().toStdString() + " \"" + label->text().toStdString() + "\"");
    }
    for (QAbstractButton* button : dialog.findChildren<QAbstractButton*>())
    {
        if (button->isVisibleTo(&dialog) && button->sizeHint().width() > button->width())
            cut.push_back(button->objectName().toStdString() + " \"" + button->text().toStdString() + "\"");
    }
    return cut;
}

class TextFitTest : public QtSignInTest, public ::testing::WithParamInterface<const char*>
{
};

TEST_P(TextFitTest, EveryTextFitsItsWidget)
{
    const QString locale = GetParam();
    if (!locale.isEmpty())
    {
        ASSERT_TRUE(sign_in_shots::load_translations(locale, halv_catalogue_dir()));
    }
    std::vector<std::shared_ptr<QWidget>> keep;
    for (const sign_in_shots::Shot& shot : sign_in_shots::make_shots(*view, presession, keep))
    {
        shot.dialog->show();
        QApplication::processEvents();
        for (const std::string& text : cut_texts(*shot.dialog))
            ADD_FAILURE() << shot.name << ": " << text;
        shot.dialog->hide();
    }
}

// Where a dialog leaves room, its texts use it: a text that wraps inside a
// scrolled box wraps at the box's width, and the header band spans the
// dialog from edge to edge.
std::vector<std::string> unused_room(QWidget& dialog)
{
    std::vector<std::string> found;
    for (QScrollArea* area : dialog.findChildren<QScrollArea*>())
        for (QLabel* label : area->widget() ? area->widget()->findChildren<QLabel*>() : QList<QLabel*>())
            if (label->wordWrap() && label->width() < area->viewport()->width() * 9 / 10)
                found.push_back(label->objectName().toStdString() + " wraps at " + std::to_string(label->width()) +
                                " px in a box of " + std::to_string(area->viewport()->width()) + " px");
    for (QLabel* label : dialog.findChildren<QLabel*>())
    {
        const QPixmap shown = label->pixmap();
        if (shown.isNull() || label->mapTo(&dialog, QPoint(0, 0)) != QPoint(0, 0))
            continue;
        if (label->width() < dialog.width() || shown.width() < dialog.width())
            found.push_back(label->objectName().toStdString() + " shows a band of " + std::to_string(shown.width()) +
                            " px across a dialog of " + std::to_string(dialog.width()) + " px");
    }
    return found;
}

TEST_P(TextFitTest, WrappedTextsAndTheHeaderBandUseTheWholeDialog)
{
    std::vector<std::shared_ptr<QWidget>> keep;
    for (const sign_in_shots::Shot& shot : sign_in_shots::make_shots(*view, presession, keep))
    {
        shot.dialog->show();
        QApplication::processEvents();
        for (const std::string& text : unused_room(*shot.dialog))
            ADD_FAILURE() << shot.name << ": " << text;
        shot.dialog->hide();
    }
}

// Every sign-in dialog opens with the same header band: the header picture
// at its top-left corner, across its whole width. The error box is a message
// box, icon and text only.
using HeaderBandTest = QtSignInTest;

TEST_F(HeaderBandTest, EverySignInDialogOpensWithTheHeaderBand)
{
    const QPixmap picture(":/bitmaps/bitmaps/Dialog header.png");
    ASSERT_FALSE(picture.isNull());
    std::vector<std::shared_ptr<QWidget>> keep;
    for (const sign_in_shots::Shot& shot : sign_in_shots::make_shots(*view, presession, keep))
    {
        if (shot.name == "error")
            continue;
        shot.dialog->show();
        QApplication::processEvents();
        bool banded = false;
        for (QLabel* label : shot.dialog->findChildren<QLabel*>())
            banded = banded || (label->isVisibleTo(shot.dialog) && !label->pixmap().isNull() &&
                                label->pixmap().height() == picture.height() &&
                                label->mapTo(shot.dialog, QPoint(0, 0)) == QPoint(0, 0) &&
                                label->width() >= shot.dialog->width());
        EXPECT_TRUE(banded) << shot.name << " has no header band";
        shot.dialog->hide();
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, TextFitTest, ::testing::Values("", "de_DE"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(*info.param ? "German" : "English");
                         });
}  // namespace
