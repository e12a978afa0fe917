// A project whose numeric option is not a number: the preview says why it cannot draw, keeps its
// picture, and draws again once the option is mended or a product that does not read it is picked;
// the window stays usable all along and no dialog interrupts the user.

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>

#include "models/catalog.h"
#include "ui/free_window.h"
#include "ui/preview.h"
#include "ui_test_support.h"

namespace tarvik::ui {
namespace {

class BadProjectWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        testing::clear_settings();
        ASSERT_TRUE(dir.isValid());
        song = dir.filePath("song.wav").toStdString();
        cover = dir.filePath("cover.png").toStdString();
        testing::make_song(song);
        testing::make_cover(cover);
        window = std::make_unique<FreeMainWindow>();
        window->_set_audio(QString::fromStdString(song.string()));
        window->_set_image(QString::fromStdString(cover.string()));
        ASSERT_TRUE(window->preview->pixmap);
        ASSERT_TRUE(window->preview_status->isHidden());
    }
    void TearDown() override {
        window.reset();
        testing::clear_settings();
    }

    QImage picture() const { return window->preview->pixmap->toImage(); }

    // Every control a user needs to carry on is still enabled.
    void expect_usable() const {
        EXPECT_TRUE(window->play_button->isEnabled());
        EXPECT_TRUE(window->timeline->isEnabled());
        EXPECT_TRUE(window->title_edit->isEnabled());
        EXPECT_TRUE(window->export_button->isEnabled());  // an export reports the fault itself
        for (QPushButton* card : window->card_buttons) EXPECT_TRUE(card->isEnabled());
    }

    QPushButton* card(const char* product_id) const {
        for (QPushButton* button : window->card_buttons)
            if (button->property("productId").toString() == QLatin1String(product_id)) return button;
        return nullptr;
    }

    QTemporaryDir dir;
    std::filesystem::path song, cover;
    std::unique_ptr<FreeMainWindow> window;
};

TEST_F(BadProjectWindow, MendingTheOptionDrawsAgain) {
    const testing::ModalWatcher dialogs;
    const QImage before = picture();

    // Every product reads the zoom; a title edit asks for a new frame.
    window->base_project.effect_options["zoom"] = "mucho";
    window->title_edit->setText("Norte");
    EXPECT_EQ(picture(), before);
    EXPECT_FALSE(window->preview_status->isHidden());
    EXPECT_EQ(window->preview_status->text(),
              QStringLiteral("Effect option 'zoom' is not a number: \"mucho\""));
    expect_usable();

    // Moving through the song fails the same way and keeps the picture.
    window->_preview_set_position(0.5);
    EXPECT_EQ(picture(), before);
    EXPECT_FALSE(window->preview_status->isHidden());

    window->base_project.effect_options["zoom"] = 1.0;
    window->title_edit->setText("Norte 2");
    EXPECT_TRUE(window->preview_status->isHidden());
    EXPECT_NE(picture(), before);  // the new title is in the picture
    EXPECT_EQ(window->preview->project->title, "Norte 2");
    QCoreApplication::processEvents();
    EXPECT_TRUE(dialogs.seen.isEmpty()) << dialogs.seen.join(", ").toStdString();
}

TEST_F(BadProjectWindow, AProductThatDoesNotReadTheOptionDraws) {
    const testing::ModalWatcher dialogs;
    const QImage before = picture();
    // Only the cinematic bodies read the glow; the default product draws without it.
    window->base_project.effect_options["glow"] = "x";
    ASSERT_NE(card("vertical_cathedral"), nullptr);
    card("vertical_cathedral")->click();
    EXPECT_EQ(window->selected_product_id, "vertical_cathedral");
    EXPECT_EQ(window->preview_status->text(), QStringLiteral("Effect option 'glow' is not a number: \"x\""));
    EXPECT_FALSE(window->preview_status->isHidden());
    EXPECT_EQ(picture(), before);
    expect_usable();

    // The failed render kept the default product's picture; forget it to see that a new one comes.
    window->preview->pixmap.reset();
    card("pulse_ring")->click();
    EXPECT_TRUE(window->preview_status->isHidden());
    EXPECT_EQ(window->preview->project->preset_id, models::get_product("pulse_ring").preset_id);
    EXPECT_TRUE(window->preview->pixmap);
    QCoreApplication::processEvents();
    EXPECT_TRUE(dialogs.seen.isEmpty()) << dialogs.seen.join(", ").toStdString();
}

}  // namespace
}  // namespace tarvik::ui
