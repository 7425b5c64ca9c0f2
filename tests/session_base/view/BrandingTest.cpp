// The client's brand as the in-session windows show it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>

#include <memory>

#include "ViewTestSupport.h"
#include "client/branding/CustomBrandingFactory.h"
#include "client/branding/DefaultAboutContent.h"
#include "client/branding/HalvaneAboutContent.h"
#include "session_base/view/impls/qt/View_Qt.h"

namespace
{
// Builds the branded widgets for real and compares their texts, sizes and pictures with fixed
// expectations. Tests that need widgets first make a QApplication, or a View_Qt, from the
// fixture's arguments, then ask a branding factory for a body or construct one directly. About
// texts are split into lines and checked by index. The warning collector lives in the fixture, and
// its teardown runs after the test's local widgets and application are destroyed, so a Qt warning
// from their destruction fails the test too.
class BrandingTest : public ::testing::Test
{
protected:
    view_test::TemporaryHome home;
    view_test::WarningCollector warnings;
    // QApplication keeps references to argc and argv, so their storage has to outlive it; a
    // fixture member does.
    view_test::Arguments args;
    CustomBrandingFactory branding;

    void TearDown() override { EXPECT_TRUE(warnings.warnings().isEmpty()) << warnings.warnings().join("\n").toStdString(); }
};

// Empty parts are kept, so a text with three newlines, the last at its end, yields four entries
// with an empty fourth.
QStringList lines(const QString& text)
{
    return text.split('\n');
}

TEST_F(BrandingTest, ApplicationNameIsTheProductName)
{
    EXPECT_EQ(branding.applicationName(), "Halvane Vorix Client");
}

TEST_F(BrandingTest, AboutBodyShowsLogoNameVersionAndBuild)
{
    QApplication app(args.argc, args.argv);
    std::unique_ptr<AboutContent> about(branding.createAboutContent());
    auto* halvane = dynamic_cast<HalvaneAboutContent*>(about.get());
    ASSERT_NE(halvane, nullptr);
    const QStringList text = lines(halvane->aboutText());
    ASSERT_EQ(text.size(), 4);
    EXPECT_EQ(text[0], "Halvane Vorix Client");
    EXPECT_EQ(text[1], "Version 1.4.0");
    // The build line is checked by shape, not value: non-empty and without a space.
    EXPECT_FALSE(text[2].isEmpty());
    EXPECT_FALSE(text[2].contains(' '));
    EXPECT_EQ(text[3], "");
    auto* logo = about->findChild<QLabel*>("label_3");
    ASSERT_NE(logo, nullptr);
    EXPECT_FALSE(logo->pixmap().isNull());
    EXPECT_EQ(about->size(), QSize(401, 171));
    EXPECT_EQ(about->minimumSize(), about->maximumSize());
}

// A body of neither class gives a null string, which splits into fewer than the two lines the
// caller asserts.
QString about_text(AboutContent& about)
{
    if (auto* halvane = qobject_cast<HalvaneAboutContent*>(&about))
        return halvane->aboutText();
    if (auto* plain = qobject_cast<DefaultAboutContent*>(&about))
        return plain->aboutText();
    return QString();
}

// A brand that keeps every default but its name.
class PlainBranding : public BrandingFactory
{
public:
    QString applicationName() const override { return QStringLiteral("Plain"); }
};

TEST_F(BrandingTest, EachBrandYieldsItsOwnAboutBodyWithTextAndLogo)
{
    QApplication app(args.argc, args.argv);
    PlainBranding plain;
    const struct
    {
        const char* name;
        const BrandingFactory* brand;
        const char* body_class;
    } rows[] = {{"custom", &branding, "HalvaneAboutContent"}, {"default", &plain, "DefaultAboutContent"}};
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        // A body must not depend on one made before it (shared pictures or
        // texts freed with the first).
        std::unique_ptr<AboutContent>(row.brand->createAboutContent()).reset();
        std::unique_ptr<AboutContent> about(row.brand->createAboutContent());
        ASSERT_NE(about, nullptr);
        EXPECT_STREQ(about->metaObject()->className(), row.body_class);
        const QStringList text = lines(about_text(*about));
        ASSERT_GE(text.size(), 2);
        // The brand named "Plain" expects this line too, so the body's text does not follow
        // applicationName().
        EXPECT_EQ(text[0], "Halvane Vorix Client");
        EXPECT_EQ(text[1], "Version 1.4.0");
        auto* logo = about->findChild<QLabel*>("label_3");
        ASSERT_NE(logo, nullptr);
        EXPECT_FALSE(logo->pixmap().isNull());
        // A tiny placeholder would also be non-null, hence the width check.
        EXPECT_GT(logo->pixmap().width(), 16);
    }
}

TEST_F(BrandingTest, LongTranslationWrapsInsteadOfGrowingTheBox)
{
    QApplication app(args.argc, args.argv);
    HalvaneAboutContent about;
    auto* message = about.findChild<QLabel*>("aboutMessage");
    ASSERT_NE(message, nullptr);
    EXPECT_TRUE(message->wordWrap());
    message->setText(QString("Ein sehr langer übersetzter Text ").repeated(12));
    // adjustSize() is where the 396-character text would enlarge the box if its size were not
    // fixed.
    about.adjustSize();
    EXPECT_EQ(about.size(), QSize(401, 171));
}

TEST_F(BrandingTest, DefaultAboutBodyShowsNameVersionBuildAndNotice)
{
    QApplication app(args.argc, args.argv);
    DefaultAboutContent about;
    const QStringList text = lines(about.aboutText());
    ASSERT_GE(text.size(), 4);
    EXPECT_EQ(text[0], "Halvane Vorix Client");
    EXPECT_EQ(text[1], "Version 1.4.0");
    // This entry, after the build line, is empty in the Halvane body.
    EXPECT_FALSE(text[3].isEmpty());
    EXPECT_FALSE(about.findChild<QLabel*>("label_3")->pixmap().isNull());
}

TEST_F(BrandingTest, LoadingScreenIsACentredTranslatedLabel)
{
    View_Qt view("Halvane Vorix Client", args.argc, args.argv, "");
    std::unique_ptr<QWidget> english(branding.createLoadingScreen());
    auto* label = qobject_cast<QLabel*>(english.get());
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), "Loading ...");
    EXPECT_EQ(label->alignment(), Qt::AlignCenter);
    // The language is switched before the second screen is made; the first label is not checked
    // again.
    ASSERT_TRUE(view.set_language("fr"));
    std::unique_ptr<QWidget> french(branding.createLoadingScreen());
    EXPECT_EQ(qobject_cast<QLabel*>(french.get())->text(), "Chargement ...");
}
}  // namespace
