// The installed fonts draw every interface text: the language buttons' flags and every text of
// every language, in the window's own widgets, with no missing-glyph box (glyph 0 of the face Qt
// falls back to). The emoji and CJK faces come from scripts/deps.

#include <gtest/gtest.h>

#include <QFont>
#include <QPushButton>
#include <QGlyphRun>
#include <QTextLayout>

#include "ui/free_i18n.h"
#include "ui/free_window.h"

namespace tarvik::ui {
namespace {

// The characters of `text` that `font` (with Qt's fallback faces) draws as the missing-glyph box.
QString _boxed(const QString& text, const QFont& font) {
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    QString boxed;
    for (const QGlyphRun& run : layout.glyphRuns())
        for (const quint32 index : run.glyphIndexes())
            if (index == 0) boxed += QStringLiteral("[%1]").arg(run.rawFont().familyName());
    return boxed;
}

TEST(InterfaceFonts, LanguageButtonsAndEveryTextHaveTheirGlyphs) {
    FreeMainWindow window;
    for (QPushButton* button : window.language_buttons)
        EXPECT_EQ(_boxed(button->text(), button->font()), QString()) << button->text().toStdString();
    QFont bold = window.font();
    bold.setWeight(QFont::Black);
    for (const Language& language : LANGUAGES)
        for (const auto& [key, text] : *text_table(language.code)) {
            const QString shown = QString::fromUtf8(text.data(), qsizetype(text.size()));
            EXPECT_EQ(_boxed(shown, window.font()), QString()) << language.code << " " << key;
            EXPECT_EQ(_boxed(shown, bold), QString()) << language.code << " " << key;
        }
}

}  // namespace
}  // namespace tarvik::ui
