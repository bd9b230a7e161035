// The hint tables as shipped, and how an item is read from a table: merging
// English over German, defaults, bit masks, and values of the wrong type.
#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "BundleDirectory.h"
#include "platform/base/Bundle.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "support/TestSupport.h"
#include "tutorial/VNHTextHintBubbleView.h"
#include "tutorial/VNHTutorialItem.h"
#include "tutorial/VNHTutorialTextChatBubbleView.h"

using platform::Value;

namespace {

// The names a table entry may use. A misspelt key, emoticon, help or condition in a shipped table
// fails the table test against these sets, so a new name has to be added here as well as to the
// tables.
const std::set<std::string> kEntryKeys = {"emoticon", "itemHelp", "cancelCondition", "texts", "lastImportantHint"};
const std::set<std::string> kEmoticons = {"None", "Smile", "Cry", "Tongue", "Angry", "Surprised", "Wink", "Sad", "Pause", "Heart"};
const std::set<std::string> kHelps = {"None", "DrawFromPile", "UndoMove", "PlayCard", "UndoDiscard", "DrawFromDiscard", "Discard"};
const std::set<std::string> kConditions = {"None", "NextHint", "NextAction", "Dragging", "CanceledCard"};

// Reads one language's file by itself, without merging, so that each table can be checked for what
// it really holds. Failures are reported with EXPECT because gtest's ASSERT macros only work in
// functions that return void; a text that does not parse comes back as an empty Value.
Value shippedTable(const std::string& language) {
    platform::Bundle bundle(VNH_DEFAULT_BUNDLE_DIR);
    auto path = bundle.pathForResource("tutorial_items_" + language, "json");
    EXPECT_TRUE(path);
    std::ifstream in(*path);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto value = platform::parseJson(text);
    EXPECT_TRUE(value && value->isDictionary()) << language;
    return value ? *value : Value();
}

// A bundle of its own with the two tables.
class TableBundle {
public:
    // The order matters: each temporary stream is closed at the end of its statement, so both
    // files are complete before the bundle reads them, and the language is chosen before the
    // tables are merged. The result is installed as the one table shared by the whole class
    // VNHTutorialItem, so only one TableBundle should be alive at a time.
    TableBundle(const std::string& german, const std::string& english, const std::string& language = "en") {
        std::ofstream(dir_.path() + "/tutorial_items_de.json") << german;
        std::ofstream(dir_.path() + "/tutorial_items_en.json") << english;
        bundle_ = std::make_shared<platform::Bundle>(dir_.path());
        bundle_->setPreferredLocalizations({language});
        VNHTutorialItem::setLocalizedJSONHintsDictionary(VNHTutorialItem::hintsDictionaryFromBundle(*bundle_));
    }
    // Takes the test's table away again; without this, later tests in the same process would go on
    // creating items from it.
    ~TableBundle() { VNHTutorialItem::setLocalizedJSONHintsDictionary(std::nullopt); }

private:
    // Declared before the bundle so that it is destroyed after it: the directory outlives the
    // bundle that points into it.
    testsupport::TempDir dir_;
    std::shared_ptr<platform::Bundle> bundle_;
};

}  // namespace

TEST(VNHTutorialItemTables, EveryHintIsInTheGermanBaseWithKnownNamesAndTexts) {
    const Value german = shippedTable("de");
    const Value english = shippedTable("en");
    // The set drops duplicates, so the count below is of distinct identifiers; a hint added to or
    // removed from the list must change that number too. Begin and end come from two calls, which
    // relies on both returning the same container.
    std::set<std::string> known(VNHTutorialItem::allIdentifiers().begin(), VNHTutorialItem::allIdentifiers().end());
    ASSERT_EQ(known.size(), 54u);
    for (const auto& id : known) EXPECT_TRUE(german.contains(id)) << id;
    // The two tables are held to different rules: the German one must hold every identifier, the
    // English one may leave some out, but neither may hold an identifier that the list does not
    // know.
    for (const Value* table : {&german, &english}) {
        for (const auto& [id, entry] : *table->asDictionary()) {
            SCOPED_TRACE(id);
            EXPECT_TRUE(known.count(id)) << "unknown identifier";
            // Fatal, because the loop below dereferences the entry as a dictionary.
            ASSERT_TRUE(entry.isDictionary());
            for (const auto& [key, value] : *entry.asDictionary()) {
                EXPECT_TRUE(kEntryKeys.count(key)) << key;
                if (key == "emoticon") {
                    // The type test comes first and short-circuits, so a value that is no string
                    // fails the check instead of being dereferenced.
                    EXPECT_TRUE(value.isString() && kEmoticons.count(*value.asString()));
                }
                if (key == "itemHelp" || key == "cancelCondition") {
                    ASSERT_TRUE(value.isArray()) << key;
                    for (const auto& name : *value.asArray())
                        EXPECT_TRUE(name.isString() && (key == "itemHelp" ? kHelps : kConditions).count(*name.asString()))
                            << key << " " << name.description();
                }
            }
        }
    }
    // Every hint can be activated, so every one has something to say in both languages.
    for (const char* language : {"de", "en"}) {
        platform::Bundle bundle(VNH_DEFAULT_BUNDLE_DIR);
        bundle.setPreferredLocalizations({language});
        // This time the merged table is used, as a hint missing from the English file is still
        // given with its German text. Items are built straight from it, leaving the shared table
        // alone.
        const Value merged = VNHTutorialItem::hintsDictionaryFromBundle(bundle);
        for (const auto& id : known) {
            SCOPED_TRACE(std::string(language) + " " + id);
            VNHTutorialItem item(id, merged[id]);
            // Fatal, since with an empty list the loop below would check nothing and pass.
            ASSERT_FALSE(item.texts().empty());
            for (const auto& text : item.texts()) EXPECT_FALSE(text.empty());
        }
    }
}

// Every text of every hint, in both languages, as the chat bubble's label
// lays it out: two lines of the game font, shrunk as far as 15 points if need
// be, and nothing left out. The table's one hint bubble likewise.
TEST(VNHTutorialItemTables, EveryTextShowsWholeInItsBubble) {
    platform::Bundle bundle(VNH_DEFAULT_BUNDLE_DIR);
    auto bubble = VNHTutorialTextChatBubbleView::create();
    auto hintBubble = VNHTextHintBubbleView::create();
    auto label = bubble->textLabel();
    auto hintLabel = hintBubble->textLabel();
    ASSERT_TRUE(label && hintLabel);
    for (const char* language : {"de", "en"}) {
        bundle.setPreferredLocalizations({language});
        const Value merged = VNHTutorialItem::hintsDictionaryFromBundle(bundle);
        for (const auto& id : VNHTutorialItem::allIdentifiers()) {
            VNHTutorialItem item(id, merged[id]);
            for (const auto& text : item.texts()) {
                SCOPED_TRACE(std::string(language) + " " + id + ": " + text);
                // One label serves every text in turn, so the check has to follow directly on the
                // text it is about.
                label->setText(text);
                EXPECT_FALSE(label->isTextCutShort()) << "does not fit even at " << label->displayedFontSize();
            }
        }
        // The written tutorial's word that there is no sound device.
        const std::string notice = bundle.localizedString("TUTORIAL_NO_SOUND_DEVICE");
        label->setText(notice);
        EXPECT_FALSE(label->isTextCutShort()) << language << ": " << notice;
        const std::string hint = bundle.localizedString("GVC_INFO_BUTTON_HINT_BUBBLE_TEXT");
        // Getting the key back as the text means the string was not found; the check below would
        // then measure the key's own length and not the hint's.
        ASSERT_NE(hint, "GVC_INFO_BUTTON_HINT_BUBBLE_TEXT");
        hintLabel->setText(hint);
        EXPECT_FALSE(hintLabel->isTextCutShort()) << language << ": " << hint;
    }
}

TEST(VNHTutorialItemTables, HintsMeantToSurviveActionsDoAndFollowUpsHaveEntries) {
    VNHTutorialItem::setLocalizedJSONHintsDictionary(std::nullopt);
    auto basic = VNHTutorialItem::create(kVNHHintIntroductionBasic);
    ASSERT_TRUE(basic);
    // Both bits must be clear: neither the next action nor the next hint may cancel the basic
    // introduction. The hints below are only held to the first of these.
    EXPECT_EQ(basic->cancelCondition() & (VNHTutorialCancelConditionNextAction | VNHTutorialCancelConditionNextHint), 0);
    // Hints the game waits for or that close the game are never dropped.
    for (const char* id : {kVNHHintIntroductionFirstCard, kVNHHintMyFirstTurn1, kVNHHintEnd, kVNHHintGameEndWon,
                           kVNHHintGameEndLost, kVNHHintGameEndTie}) {
        auto item = VNHTutorialItem::create(id);
        ASSERT_TRUE(item) << id;
        // An entry without a cancelCondition gets NextAction by default, so these hints must state
        // a list of their own, if need be an empty one. Removing the key from the table would make
        // them cancellable.
        EXPECT_EQ(item->cancelCondition() & VNHTutorialCancelConditionNextAction, 0) << id;
    }
    // The timed hints and their follow-ups.
    for (const char* id : {kVNHHintIntroductionDetail1, kVNHHintIntroductionDetail2, kVNHHintIntroductionDetail3,
                           kVNHHintYawn, kVNHHintDrawFromPile, kVNHHintDidPlayFirstCardAccidentlyDiscardedUndo,
                           kVNHHintUndo, kVNHHintPoints2Short1, kVNHHintLowerCard2, kVNHHintMyFirstTurn2}) {
        auto item = VNHTutorialItem::create(id);
        ASSERT_TRUE(item) << id;
        EXPECT_FALSE(item->texts().empty()) << id;
    }
    // Reminders about dragging are called off by dragging, take-back hints by a take-back.
    EXPECT_TRUE(VNHTutorialItem::create(kVNHHintMyFirstTurn2)->cancelCondition() & VNHTutorialCancelConditionDragging);
    // Only the one bit is asked for; other conditions may be set beside it.
    EXPECT_TRUE(VNHTutorialItem::create(kVNHHintLowerCard2)->cancelCondition() & VNHTutorialCancelConditionCanceledCard);
}

TEST(VNHTutorialItem, ReadsEntriesWithDefaultsMergingAndTypeChecks) {
    // Stands before the tables so that it also catches what is logged while they are read in the
    // constructor.
    platform::LogCapture log;
    TableBundle tables(R"({
        "A": {"cancelCondition": [], "texts": ["a1", "a2"], "emoticon": "Heart", "lastImportantHint": 3},
        "B": {"itemHelp": ["PlayCard", "Discard"], "texts": ["b"]},
        "C": {"texts": ["german c"], "emoticon": "Wink"},
        "D": {},
        "E": {"texts": "not a list", "cancelCondition": "NextHint", "emoticon": 5, "lastImportantHint": "3",
              "itemHelp": ["PlayCard", 8], "colour": "red"},
        "F": "not an object",
        "G": {"cancelCondition": ["NextHint", "Bogus", "Dragging"], "emoticon": "Bogus"}
    })",
                       R"({"C": {"emoticon": "Sad"}, "OnlyEnglish": {"texts": ["x"]}, "B": {"texts": ["english b"]}})");

    struct Case {
        // When `exists` is false the remaining fields are placeholders and are not compared.
        const char* id;
        bool exists;
        int64_t cancel, help, emoticon, lastImportant;
        std::vector<std::string> texts;
    };
    // Merging goes key by key within an entry. B keeps its German itemHelp, PlayCard and Discard
    // together giving 72, while its texts are replaced as a whole; C takes 7 from the English Sad
    // and not the German Wink's number. In E a single 8 among the names makes the whole itemHelp
    // list count as absent, so the help is 0. In G, NextHint and Dragging add up to 10 and Bogus
    // adds nothing.
    const Case cases[] = {
        {"A", true, 0, 0, 9, 3, {"a1", "a2"}},            // an empty condition list is no condition
        {"B", true, 4, 72, 0, -1, {"english b"}},          // English overrides texts
        {"C", true, 4, 0, 7, -1, {"german c"}},            // English lacks texts: German ones stay
        {"D", true, 4, 0, 0, -1, {}},                      // empty entry: NextAction
        {"E", true, 4, 0, 0, -1, {}},                      // every value of the wrong type is absent
        {"F", false, 0, 0, 0, 0, {}},                      // an entry that is no object
        {"G", true, 10, 0, 0, -1, {}},                     // unknown names count 0
        {"OnlyEnglish", false, 0, 0, 0, 0, {}},            // only in the English table
        {"Missing", false, 0, 0, 0, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        auto item = VNHTutorialItem::create(c.id);
        ASSERT_EQ(bool(item), c.exists);
        if (!item) continue;
        EXPECT_EQ(item->cancelCondition(), c.cancel);
        EXPECT_EQ(item->itemHelp(), c.help);
        EXPECT_EQ(item->emoticon(), c.emoticon);
        EXPECT_EQ(item->lastImportantHint(), c.lastImportant);
        EXPECT_EQ(item->texts(), c.texts);
    }
    EXPECT_TRUE(log.contains("IDENTIFIER NOT FOUND: Missing"));
    // The message names the property's value, red, and not its key, colour. The spelling is part
    // of the expected text and has to match the logged message.
    EXPECT_TRUE(log.contains("superflous property red in tutorial json"));
    EXPECT_TRUE(log.contains("entry F is not an object"));
    EXPECT_TRUE(log.contains("E: texts has the wrong type"));

    auto a = VNHTutorialItem::create("A");
    EXPECT_EQ(a->textAtIndex(1), "a2");
    // A has two texts, so index 2 is just past the end: the answer is no text, not a failure.
    EXPECT_FALSE(a->textAtIndex(2));
    EXPECT_NE(a->description().find("A 0 {a1||a2}>"), std::string::npos) << a->description();
    // The numbers are those of case A above: help 0, cancel condition 0, emoticon 9, last
    // important hint 3. The texts are parted by line breaks here and by two bars in the
    // description.
    EXPECT_EQ(a->debugDescription(), "\n<A H0 CC0 E9 IM3\n{a1\na2}>\n\n");
    EXPECT_TRUE(a->isEqual(VNHTutorialItem::create("A").get()));
    EXPECT_FALSE(a->isEqual(VNHTutorialItem::create("B").get()));
}

TEST(VNHTutorialItem, GermanFirstKeepsTheBaseAndBrokenTablesYieldNothing) {
    {
        // With German preferred the English table is not laid over the base, although it has texts
        // for B. Each case has its own block, so that one table is taken away before the next is
        // installed.
        TableBundle tables(R"({"B": {"texts": ["b"]}})", R"({"B": {"texts": ["english b"]}})", "de");
        EXPECT_EQ(VNHTutorialItem::create("B")->texts(), std::vector<std::string>{"b"});
    }
    {
        platform::LogCapture log;
        TableBundle tables("{ not json", R"({"B": {"texts": ["english b"]}})");
        // The English table is sound and has B, but it only overrides German entries; without a
        // readable base there is no hint at all.
        EXPECT_FALSE(VNHTutorialItem::create("B"));
        EXPECT_TRUE(log.contains("an error occured fetching the tutorial hints"));
    }
    {
        platform::LogCapture log;
        // Both files are valid JSON, but a list at the top level is treated like a file that
        // cannot be parsed.
        TableBundle tables(R"(["a list"])", R"([1])");
        EXPECT_FALSE(VNHTutorialItem::create("B"));
        EXPECT_TRUE(log.contains("an error occured fetching the tutorial hints"));
    }
    {
        platform::LogCapture log;
        // The reverse case: a broken English table costs only the translation. The German text
        // stays, and the message differs by the word "localized".
        TableBundle tables(R"({"B": {"texts": ["b"]}})", "[broken");
        EXPECT_EQ(VNHTutorialItem::create("B")->texts(), std::vector<std::string>{"b"});
        EXPECT_TRUE(log.contains("an error occured fetching the localized tutorial hints"));
    }
}
