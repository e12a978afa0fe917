/*
 * Holds the translation tables against the English one and checks how translate() fills
 * placeholders and falls back. Most checks loop over LANGUAGES, so a new language is covered as
 * soon as it is listed there, and the trace or streamed code tells which language failed.
 */
#include <gtest/gtest.h>
#include <QRegularExpression>

#include <set>

#include "ui/free_i18n.h"

namespace tarvik::ui {
namespace {

// Returns a set because a translation may reorder or repeat placeholders without being wrong. Only
// lower-case letters and underscores count as a name, so "{percent}" is found and "{Percent}" is
// not.
std::set<QString> _placeholders(std::string_view text) {
    std::set<QString> names;
    static const QRegularExpression pattern(QStringLiteral("\\{([a-z_]+)\\}"));
    // The length is passed along because a string_view need not end in a null character.
    auto matches = pattern.globalMatch(QString::fromUtf8(text.data(), qsizetype(text.size())));
    while (matches.hasNext()) names.insert(matches.next().captured(1));
    return names;
}

TEST(Texts, EveryTableHoldsEveryKeyWithTheEnglishPlaceholders) {
    const TextTable* english = text_table("en");
    ASSERT_NE(english, nullptr);
    // Adding or removing a key means changing this number too.
    EXPECT_EQ(english->size(), 81u);
    for (const Language& language : LANGUAGES) {
        SCOPED_TRACE(std::string(language.code));
        const TextTable* table = text_table(language.code);
        ASSERT_NE(table, nullptr);
        // Equal size, together with finding every English key below, proves that the table has no
        // extra keys either.
        EXPECT_EQ(table->size(), english->size());
        for (const auto& [key, text] : *english) {
            SCOPED_TRACE(std::string(key));
            const auto found = table->find(key);
            // Fatal, because found is dereferenced next.
            ASSERT_NE(found, table->end());
            EXPECT_FALSE(found->second.empty());
            EXPECT_EQ(_placeholders(found->second), _placeholders(text));
        }
    }
}

TEST(Texts, GroupTitlesAreNumberedAlikeInEveryLanguage) {
    const std::pair<std::string_view, const char*> groups[] = {
        {"files", "1 · "}, {"identity", "2 · "},     {"visualizer", "3 · "},
        {"color", "4 · "}, {"master_group", "5 · "}, {"export_group", "6 · "}};
    for (const Language& language : LANGUAGES)
        for (const auto& [key, prefix] : groups)
            EXPECT_TRUE(translate(language.code, key).startsWith(QString::fromUtf8(prefix)))
                << language.code << " " << key;
}

TEST(Texts, FillsPlaceholders) {
    // Values may be strings or numbers; the number 2 comes out as "2", and the percent sign
    // belongs to the text.
    const TextValues values = {{"elapsed", "00:30"}, {"remaining", "24:30"}, {"percent", 2}};
    EXPECT_EQ(translate("de", "elapsed", values),
              QString::fromUtf8("Vergangen: 00:30 · Restzeit ca.: 24:30 · 2%"));
    EXPECT_EQ(translate("en", "elapsed", values),
              QString::fromUtf8("Elapsed: 00:30 · Approx. remaining: 24:30 · 2%"));
    EXPECT_EQ(translate("zh", "master_listening", {{"target", "ORIGINAL"}}),
              QString::fromUtf8("正在试听：ORIGINAL · A/B 已同步"));
    // A value is inserted as it is, even when it looks like a placeholder; unused values are ignored.
    EXPECT_EQ(translate("en", "completed", {{"elapsed", "{percent}"}, {"percent", 7}}),
              QStringLiteral("Completed in {percent}"));
}

TEST(Texts, VideoCreatedPutsThePathOnItsOwnLine) {
    for (const Language& language : LANGUAGES) {
        const QString text = translate(language.code, "video_created", {{"path", "/tmp/a b.mp4"}});
        EXPECT_TRUE(text.endsWith(QStringLiteral("\n/tmp/a b.mp4"))) << language.code;
        // With the ending checked above, exactly one line break means the message itself stays on
        // a single line.
        EXPECT_EQ(text.count('\n'), 1) << language.code;
    }
}

TEST(Texts, Fallbacks) {
    EXPECT_EQ(translate("pt", "play"), QString::fromUtf8("▶ Play"));  // unknown language: English
    // The language falls back first, then the key: English has no such key either, so the key
    // itself is shown.
    EXPECT_EQ(translate("pt", "no_such_key"), QStringLiteral("no_such_key"));
    EXPECT_EQ(translate("de", "no_such_key"), QStringLiteral("no_such_key"));
    EXPECT_EQ(translate("es", "drop"), QString::fromUtf8("Arrastra aquí o haz clic"));
}

TEST(Texts, OnlyGermanAndItalianLeaveTheNameOutOfTheCloseRefusals) {
    for (const Language& language : LANGUAGES)
        for (const char* key : {"close_export_body", "close_master_body"}) {
            const bool named = translate(language.code, key).contains(QStringLiteral("Tarvik Studio Free"));
            // A newly added language is expected to name the program unless it joins the two
            // exceptions here.
            EXPECT_EQ(named, language.code != "de" && language.code != "it") << language.code << " " << key;
        }
}

}  // namespace
}  // namespace tarvik::ui
