// No text is cut in any widget sign-in dialog, in English and in German: a
// one-line text fits its widget's width, a wrapping label fits its height.
#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>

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
        ASSERT_TRUE(sign_in_shots::load_translations(locale, HALV_CATALOGUE_DIR));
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

INSTANTIATE_TEST_SUITE_P(Languages, TextFitTest, ::testing::Values("", "de_DE"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(*info.param ? "German" : "English");
                         });
}  // namespace
