#!/usr/bin/env python3
"""Tests of scripts/check-string-tables on small fixture trees: each case
changes one file of a tree that passes, and names the line the checker must
print (or None when the tree must still pass). Given the project's root and
the text width program as well, also on copies of the project itself.

    string_tables_checker_tests.py <checker> [<repository root> <text width program>]"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

CHECKER = sys.argv[1]

HINTS = {"kHint": {"texts": ["One."]}}
ACHIEVEMENTS = [{"id": "A1", "title": "T", "unachievedDescription": "Do it.", "achievedDescription": "Done: you did it.",
                 "level": 1}]


def table(pairs):
    return "/* A table. */\n" + "".join('"%s" = "%s";\n' % kv for kv in pairs)


APP = [("ACCESS_TIE", "Tie against %@."), ("POINTS_SINGULAR", "%@ point"), ("POINTS_PLURAL", "%@ points"),
       ("POINTS_PLURAL_DATIVE", "%@ points"), ("ROW_0", "Yellow"), ("QUIT_TITLE", "Leave?"), ("Back", "Back")]
APP_DE = [("ACCESS_TIE", "Unentschieden gegen %@."), ("POINTS_SINGULAR", "%@ Punkt"), ("POINTS_PLURAL", "%@ Punkte"),
          ("POINTS_PLURAL_DATIVE", "%@ Punkten"), ("ROW_0", "Gelb"), ("QUIT_TITLE", "Verlassen?"), ("Back", "Zurück")]
SDK = [("RazereShow", "Show")]
SDK_DE = [("RazereShow", "Anzeigen")]
GAMEKIT = [("GK_DONE", "Done")]
GAMEKIT_DE = [("GK_DONE", "Fertig")]

BASE = {
    "resources/en.lproj/Localizable.strings": table(APP),
    "resources/de.lproj/Localizable.strings": table(APP_DE),
    "resources/RazereSDKResources.bundle/en.lproj/RazereSDK.strings": table(SDK),
    "resources/RazereSDKResources.bundle/de.lproj/RazereSDK.strings": table(SDK_DE),
    "resources/en.lproj/GameKit.strings": table(GAMEKIT),
    "resources/de.lproj/GameKit.strings": table(GAMEKIT_DE),
    "resources/tutorial_items_en.json": json.dumps(HINTS),
    "resources/tutorial_items_de.json": json.dumps(HINTS),
    "resources/en.lproj/AchievementDescriptions.json": json.dumps(ACHIEVEMENTS),
    "resources/de.lproj/AchievementDescriptions.json": json.dumps(ACHIEVEMENTS),
    "src/screens/Sheet.cpp": (
        '// "NOT_A_KEY_IN_A_COMMENT"\n'
        'std::string a = platform::format(localized("ACCESS_TIE"), name);\n'
        'std::string b = pluralizedStringForInteger(n, "POINTS", DWKGrammaticalCase::Dative);\n'
        'std::string c = localized(platform::format("ROW_%d", type));\n'
        'std::string d = bundle.localizedString(std::string("QUIT_") + "TITLE");\n'
        'std::string e = platform::Bundle::main().localizedString("Back");\n'
        'const char* home = std::getenv("XDG_DATA_HOME");\n'),
    "src/sdk/Alert.cpp": 'auto t = bit_localizedString(std::string("RazereShow"));\nconst char* kDefaultsKey = "RazereUnrelated";\n',
    "src/platform/gamekit/Screen.cpp": 'label->setText(gameKitString("GK_DONE"));\n',
}

# The kit's standard buttons take their titles from a function of the kit.
KIT_BUTTONS = (
    'std::string systemTitle(Item item) {\n'
    '    switch (item) {\n'
    '    case Item::Back: return "Back";\n'
    '    case Item::Save: return "Save";\n'
    '    case Item::Flexible:\n'
    '    case Item::Fixed: return "";\n'
    '    }\n'
    '    return "";\n'
    '}\n'
    'BarItem::BarItem(Item item) : title_(Bundle::main().localizedString(systemTitle(item))) {}\n')

# A Subtitle cell's row, its accessory to fill in, as the service's screens make them.
SUBTITLE_ROW = (
    'std::shared_ptr<TableViewCell> cellFor(TableView& table) {\n'
    '    auto cell = std::make_shared<TableViewCell>(TableViewCellStyle::Subtitle, kCell);\n'
    '    if (friends) {\n'
    '        cell->textLabel()->setText(gameKitString("GK_DONE"));\n'
    '        if (auto detail = cell->detailTextLabel()) detail->setText(gameKitString("GK_DETAIL"));\n'
    '        cell->imageView()->setImage(nullptr);\n'
    '        cell->setAccessoryType(TableViewCellAccessoryType::%s);\n'
    '        return cell;\n'
    '    }\n'
    '    cell->setAccessoryType(TableViewCellAccessoryType::DisclosureIndicator);\n'
    '    return cell;\n'
    '}\n')
DETAIL_DE = "Spieler per Namen fragen, Antwort"  # 33 letters
# The matchmaker's row of a match: its detail line says whose turn it is, its
# key chosen into a variable first; the row's button to leave the match is
# 72 points wide, which leaves the line 203 (25 letters here).
TURN_CHOICE = ('current && current->playerID() == me ? "GK_YOUR_TURN"\n'
               '                          : current && current->playerID().empty() ? "GK_WAITING_FOR_OPPONENT"\n'
               '                                                                   : "GK_THEIR_TURN"')
DETAIL_IN_VARIABLE = ('    if (auto detail = cell->detailTextLabel()) {\n'
                      '        const char* key = %s;\n'
                      '        detail->setText(gameKitString(key));\n'
                      '    }\n' % TURN_CHOICE)
DETAIL_IN_BRACES = DETAIL_IN_VARIABLE.replace("const char* key = %s;" % TURN_CHOICE, "std::string key{%s};" % TURN_CHOICE)
DETAIL_IN_PARENTHESES = DETAIL_IN_VARIABLE.replace("const char* key = %s;" % TURN_CHOICE,
                                                   "const char* key(%s);" % TURN_CHOICE)
DETAIL_THROUGH_LAMBDA = ('    if (auto detail = cell->detailTextLabel()) {\n'
                         '        const auto show = [&detail](const char* key) { detail->setText(gameKitString(key)); };\n'
                         '        show(%s);\n'
                         '    }\n' % TURN_CHOICE)
# A function of the file handed the line and the key.
SHOW_TURN = 'void showTurn(Label& line, const char* key) { line.setText(gameKitString(key)); }\n'
DETAIL_THROUGH_FUNCTION = '    if (auto detail = cell->detailTextLabel()) showTurn(*detail, %s);\n' % TURN_CHOICE
DETAIL_FROM_ARRAY = ('    static const char* const kDetailKeys[] = {"GK_YOUR_TURN", "GK_THEIR_TURN",\n'
                     '                                              "GK_WAITING_FOR_OPPONENT"};\n'
                     '    const int which = current && current->playerID() == me ? 0\n'
                     '                      : current && current->playerID().empty() ? 2 : 1;\n'
                     '    if (auto detail = cell->detailTextLabel()) detail->setText(gameKitString(kDetailKeys[which]));\n')


def matchmaker_row(detail=DETAIL_IN_VARIABLE):
    return ((SHOW_TURN if detail == DETAIL_THROUGH_FUNCTION else '') +
            'constexpr double kQuitButtonWidth = 72;\n'
            'std::shared_ptr<TableViewCell> cellFor(TableView& table) {\n'
            '    auto cell = std::make_shared<TableViewCell>(TableViewCellStyle::Subtitle, kMatchCell);\n'
            '    cell->textLabel()->setText(opponents);\n'
            '    auto current = match->currentParticipant();\n' + detail +
            '    auto quit = Button::buttonWithType(ButtonType::System);\n'
            '    quit->setFrame(Rect(0, 0, kQuitButtonWidth, 30));\n'
            '    cell->setAccessoryView(quit);\n'
            '    return cell;\n'
            '}\n')
# The texts-7 reading's German that the row showed cut ("Wartet darauf, dass ein zuf\u00e4llig aus\u2026").
CUT_WAITING = ("Wartet darauf, dass ein zuf\u00e4llig ausgew\u00e4hlter Gegner diesem Spiel beitritt und seinen "
               "ersten Zug macht")


def matchmaker_files(waiting_de, detail=DETAIL_IN_VARIABLE):
    turns = [("GK_YOUR_TURN", "Your turn", "Du bist am Zug"), ("GK_THEIR_TURN", "Their turn", "Gegner am Zug"),
             ("GK_WAITING_FOR_OPPONENT", "Waiting for an opponent", waiting_de)]
    return {"src/platform/gamekit/Matchmaker.cpp": matchmaker_row(detail),
            "resources/en.lproj/GameKit.strings": table(GAMEKIT + [(k, en) for k, en, _ in turns]),
            "resources/de.lproj/GameKit.strings": table(GAMEKIT_DE + [(k, de) for k, _, de in turns])}

DETAIL_TABLES = {
    "resources/en.lproj/GameKit.strings": table(GAMEKIT + [("GK_DETAIL", "Ask a player by name")]),
    "resources/de.lproj/GameKit.strings": table(GAMEKIT_DE + [("GK_DETAIL", DETAIL_DE)]),
}



def named_tables(german):
    """The tables with a text the code fills in with a name, in German as given."""
    return {"resources/en.lproj/GameKit.strings": table(GAMEKIT + [("GK_WITH", "With %@")]),
            "resources/de.lproj/GameKit.strings": table(GAMEKIT_DE + [("GK_WITH", german)])}


CASES = [
    ("the tree as it stands", {}, None),
    ("a key the code asks for is missing",
     {"src/screens/More.cpp": 'x = localized(flag ? "ACCESS_TIE" : "ACCESS_WON");\n'},
     "src/screens/More.cpp:1: key ACCESS_WON is missing (resources/en.lproj/Localizable.strings, app)"),
    ("a key kept in a table of keys is missing",
     {"src/table/Keys.cpp": 'static const char* keys[] = {"ACCESS_TIE", "ACCESS_LOST"};\n'},
     "src/table/Keys.cpp:1: key ACCESS_LOST is missing"),
    ("an SDK key the SDK returns as a key is missing",
     {"src/sdk/Labels.cpp": 'const char* key(int s) {\n    switch (s) { case 1: return "UpdateButtonCheck"; }\n    return nullptr;\n}\n'},
     "src/sdk/Labels.cpp:2: key UpdateButtonCheck is missing (resources/RazereSDKResources.bundle/en.lproj/RazereSDK.strings, sdk)"),
    ("a button of the kit whose title key is missing, where the SDK names it",
     {"src/platform/ui/Bar.cpp": KIT_BUTTONS,
      "src/sdk/Contact.cpp": 'auto cancel = BarItem(Item::Back);\nauto save = BarItem(platform::ui::Item::Save);\n'},
     "src/sdk/Contact.cpp:2: key Save is missing (resources/en.lproj/Localizable.strings, app)"),
    ("the kit's buttons nobody uses need no key",
     {"src/platform/ui/Bar.cpp": KIT_BUTTONS, "src/sdk/Contact.cpp": 'auto back = BarItem(Item::Back);\n'},
     None),
    ("a key the kit looks up from a function that returns it",
     {"src/platform/ui/Busy.cpp": 'std::string busyTitle() { return "Busy"; }\n'
                                  'void Spinner::show() { label_->setText(localized(busyTitle())); }\n'},
     "src/platform/ui/Busy.cpp:2: key Busy is missing"),
    ("the game service's screens look in their own table",
     {"src/platform/gamekit/Other.cpp": 'label->setText(gameKitString("ACCESS_TIE"));\n'},
     "src/platform/gamekit/Other.cpp:1: key ACCESS_TIE is missing (resources/en.lproj/GameKit.strings, gamekit)"),
    ("a key only one language has",
     {"resources/de.lproj/Localizable.strings": table(APP_DE + [("ACCESS_EXTRA", "Noch einer")])},
     "app: key ACCESS_EXTRA only in de"),
    ("the languages fill in other values",
     {"resources/de.lproj/Localizable.strings": table([(k, "Unentschieden.") if k == "ACCESS_TIE" else (k, v)
                                                        for k, v in APP_DE])},
     "app: key ACCESS_TIE: the languages fill in different values"),
    ("a key written twice",
     {"resources/en.lproj/GameKit.strings": table(GAMEKIT + GAMEKIT)},
     "resources/en.lproj/GameKit.strings: key GK_DONE twice"),
    ("a counted text used in the dative without its dative key",
     {"resources/en.lproj/Localizable.strings": table([kv for kv in APP if kv[0] != "POINTS_PLURAL_DATIVE"]),
      "resources/de.lproj/Localizable.strings": table([kv for kv in APP_DE if kv[0] != "POINTS_PLURAL_DATIVE"])},
     "counted text POINTS lacks POINTS_PLURAL_DATIVE"),
    ("a key pattern nothing fits",
     {"src/table/Rows.cpp": 'x = localized(platform::format("COLUMN_%d", i));\n'},
     "src/table/Rows.cpp:1: no key fits COLUMN_%d"),
    ("a broken table line",
     {"resources/en.lproj/Localizable.strings": table(APP) + '"ACCESS_BROKEN" = "no semicolon"\n'},
     "not a string table entry"),
    ("a tutorial hint in one language only",
     {"resources/tutorial_items_de.json": json.dumps({**HINTS, "kOther": {"texts": ["Zwei."]}})},
     "tutorial hint kOther only in one language"),
    ("an empty achievement text",
     {"resources/de.lproj/AchievementDescriptions.json": json.dumps([{**ACHIEVEMENTS[0], "achievedDescription": " "}])},
     "achievement A1 (de): achievedDescription is empty"),
    ("a counted text's base named in another file's table of bases is no key",
     {"src/foundation/Articles.cpp": 'static const Row rows[] = {{"TIME_DURATION_HOUR", "eine"}};\n',
      "src/foundation/Dates.cpp": 'x = pluralizedStringForInteger(h, "TIME_DURATION_HOUR");\n',
      "resources/en.lproj/Localizable.strings": table(APP + [("TIME_DURATION_HOUR_SINGULAR", "%@ hour"),
                                                             ("TIME_DURATION_HOUR_PLURAL", "%@ hours")]),
      "resources/de.lproj/Localizable.strings": table(APP_DE + [("TIME_DURATION_HOUR_SINGULAR", "%@ Stunde"),
                                                                ("TIME_DURATION_HOUR_PLURAL", "%@ Stunden")])},
     None),
    # English writes the apostrophe \u2019; a straight one is found wherever a
    # text shows, and only there.
    ("straight apostrophes outside the texts: comments, German, markup",
     {"resources/en.lproj/Localizable.strings": "/* The player's texts. */\n" + table(APP),
      "resources/de.lproj/GameKit.strings": table([("GK_DONE", "Geht's")]),
      "resources/en.lproj/Rules.html": "<!-- the player's page -->\n<p class='rule'>Don\u2019t.</p>\n"},
     None),
    ("a straight apostrophe in an English table",
     {"resources/en.lproj/GameKit.strings": table([("GK_DONE", "Player's name")])},
     "resources/en.lproj/GameKit.strings: key GK_DONE: a straight apostrophe"),
    ("a straight apostrophe in the SDK's English table",
     {"resources/RazereSDKResources.bundle/en.lproj/RazereSDK.strings": table([("RazereShow", "Don't send")])},
     "RazereSDK.strings: key RazereShow: a straight apostrophe"),
    ("a straight apostrophe in an English tutorial hint",
     {"resources/tutorial_items_en.json": json.dumps({"kHint": {"texts": ["One.", "Let's play."]}})},
     "resources/tutorial_items_en.json: hint kHint: a straight apostrophe"),
    ("a straight apostrophe in an English achievement",
     {"resources/en.lproj/AchievementDescriptions.json": json.dumps([{**ACHIEVEMENTS[0], "title": "Halvik's Shield"}])},
     "AchievementDescriptions.json: A1 title: a straight apostrophe"),
    ("a straight apostrophe in an English page's text",
     {"resources/en.lproj/Rules.html": "<html>\n<p class='rule'>You can't.</p>\n</html>\n"},
     "resources/en.lproj/Rules.html:2: a straight apostrophe"),
    # A system's own words about a failure go to the log; what the player
    # reads is told in the tables' words.
    ("strerror's text in a looked-up text",
     {"src/screens/Share.cpp": 'void f() {\n  label->setText(platform::format(localized("ACCESS_TIE"),\n'
                               '                                  std::strerror(errno)));\n}\n'},
     "src/screens/Share.cpp:3: a system's own words (strerror()) in a text the player sees"),
    ("an error's description as an alert's message",
     {"src/sdk/Update.cpp": 'void g(const Error& error) {\n'
                            '  auto alert = std::make_shared<AlertView>(bit_localizedString("RazereShow"),\n'
                            '                                           error.localizedDescription(), nullptr);\n}\n'},
     "src/sdk/Update.cpp:3: a system's own words (error.localizedDescription()) in a text the player sees"),
    ("an error's description chosen beside a table's text",
     {"src/platform/gamekit/Friends.cpp": 'void h() {\n  text = gone ? gameKitString("GK_DONE") : error->localizedDescription();\n}\n'},
     "src/platform/gamekit/Friends.cpp:2: a system's own words (error->localizedDescription())"),
    ("a system's words logged, or kept for the log apart from the player's text",
     {"src/screens/Import.cpp": (
         'Refusal unreadable(int code) {\n'
         '  Refusal why = because(localized("ACCESS_TIE"));\n'
         '  why.detail = std::strerror(code);\n'
         '  platform::logf("%s error:%@ %@", "-[X import]", error.localizedDescription(), localized("Back"));\n'
         '  label->setText(localized("ACCESS_TIE") + card->localizedDescription());\n'
         '  return why;\n}\n')},
     None),
    # A button the code gives a width of its own: its title must fit it in
    # both languages, at the smallest size its font may shrink to. The
    # measurer of these cases makes a text 10 points wide a letter at 15
    # points: "Done" 40, "Fertig" 60.
    ("a title wider than its button in one language",
     {"src/platform/gamekit/Row.cpp": 'void row() {\n  auto quit = Button::buttonWithType(ButtonType::System);\n'
                                      '  quit->setFrame(Rect(0, 0, 50, 30));\n'
                                      '  quit->setTitle(gameKitString("GK_DONE"), ControlStates::Normal);\n}\n'},
     "src/platform/gamekit/Row.cpp:4: key GK_DONE (de) \u201cFertig\u201d is 60 points wide at 15 points, wider than its "
     "50-point button"),
    ("a button's width named in the file, its title chosen between keys",
     {"src/platform/gamekit/Answers.cpp": 'constexpr double kWidth = 45, kHeight = 30;\nvoid answers() {\n'
                                          '  auto b = std::make_shared<Button>(Rect(0, 0, kWidth, kHeight), ButtonType::System);\n'
                                          '  b->setTitle(gameKitString(yes ? "GK_DONE" : "GK_DONE"), ControlStates::Normal);\n}\n'},
     "src/platform/gamekit/Answers.cpp:4: key GK_DONE (de)"),
    ("titles that fit: a font that may shrink, a width only the layout knows",
     {"src/platform/gamekit/Fits.cpp": (
         'void fits() {\n  auto small = Button::buttonWithType(ButtonType::System);\n'
         '  small->setFrame(Rect(0, 0, 45, 30));\n'
         '  small->titleLabel()->setAdjustsFontSizeToFitWidth(true);\n'
         '  small->titleLabel()->setMinimumFontSize(10);\n'
         '  small->setTitle(gameKitString("GK_DONE"), ControlStates::Normal);\n'
         '  auto wide = Button::buttonWithType(ButtonType::System);\n'
         '  wide->setFrame(Rect(0, 0, width - 20, 30));\n'
         '  wide->setTitle(gameKitString("GK_DONE"), ControlStates::Normal);\n}\n')},
     None),
    # A label of a fixed width: its text must fit it in both languages, at the
    # smallest size its font may shrink to, on the lines it has. A Subtitle
    # cell's detail line is 12 points (8 a letter here) and as wide as the
    # 320-point cell less its margins (15 each side), its accessory (20 and a
    # margin) and its image (and a margin): the German below is 264 points.
    ("a Subtitle cell's detail line cut short beside its accessory",
     {"src/platform/gamekit/Rows.cpp": SUBTITLE_ROW % "DisclosureIndicator", **DETAIL_TABLES},
     "src/platform/gamekit/Rows.cpp:5: key GK_DETAIL (de) \u201c%s\u201d is cut short in its 255-point label "
     "(264 points wide on one line at 12 points)" % DETAIL_DE),
    ("a Subtitle cell's detail line cut short beside its image",
     {"src/platform/gamekit/Rows.cpp": SUBTITLE_ROW.replace("setImage(nullptr)", "setImage(avatar(id, 40))") % "None",
      **DETAIL_TABLES},
     "src/platform/gamekit/Rows.cpp:5: key GK_DETAIL (de) \u201c%s\u201d is cut short in its 235-point label" % DETAIL_DE),
    ("the same detail line fits the cell without an accessory",
     {"src/platform/gamekit/Rows.cpp": SUBTITLE_ROW % "None", **DETAIL_TABLES},
     None),
    ("the matchmaker's row, its detail line's key chosen into a variable, fits beside its button",
     matchmaker_files("Wartet auf einen Gegner"), None),
    ("the matchmaker's row, its detail line's key chosen into a variable, cut short beside its button",
     matchmaker_files(CUT_WAITING),
     "src/platform/gamekit/Matchmaker.cpp:10: key GK_WAITING_FOR_OPPONENT (de) \u201c%s\u201d is cut short in its "
     "203-point label" % CUT_WAITING),
    # However the key reaches the line: from a table of keys by index, through
    # a lambda's parameter, or into a variable initialised with braces or
    # parentheses.
    ("the matchmaker's row, its detail line's key taken from an array by index, cut short",
     matchmaker_files(CUT_WAITING, DETAIL_FROM_ARRAY),
     "src/platform/gamekit/Matchmaker.cpp:10: key GK_WAITING_FOR_OPPONENT (de) \u201c%s\u201d is cut short in its "
     "203-point label" % CUT_WAITING),
    ("the matchmaker's row, its detail line's key handed to a lambda that sets it, cut short",
     matchmaker_files(CUT_WAITING, DETAIL_THROUGH_LAMBDA),
     "src/platform/gamekit/Matchmaker.cpp:7: key GK_WAITING_FOR_OPPONENT (de) \u201c%s\u201d is cut short in its "
     "203-point label" % CUT_WAITING),
    ("the matchmaker's row, its detail line and key handed to a function of the file that sets it, cut short",
     matchmaker_files(CUT_WAITING, DETAIL_THROUGH_FUNCTION),
     "src/platform/gamekit/Matchmaker.cpp:1: key GK_WAITING_FOR_OPPONENT (de) \u201c%s\u201d is cut short in its "
     "203-point label" % CUT_WAITING),
    ("the matchmaker's row, its detail line's key in a variable initialised with braces, cut short",
     matchmaker_files(CUT_WAITING, DETAIL_IN_BRACES),
     "src/platform/gamekit/Matchmaker.cpp:10: key GK_WAITING_FOR_OPPONENT (de) \u201c%s\u201d is cut short in its "
     "203-point label" % CUT_WAITING),
    ("the matchmaker's row, its detail line's key in a variable initialised with parentheses, cut short",
     matchmaker_files(CUT_WAITING, DETAIL_IN_PARENTHESES),
     "src/platform/gamekit/Matchmaker.cpp:10: key GK_WAITING_FOR_OPPONENT (de) \u201c%s\u201d is cut short in its "
     "203-point label" % CUT_WAITING),
    ("a label given a frame, cut short",
     {"src/platform/gamekit/Note.cpp": 'void note() {\n  auto note = std::make_shared<Label>(Rect(0, 0, 50, 20));\n'
                                       '  note->setText(gameKitString("GK_DONE"));\n}\n'},
     "src/platform/gamekit/Note.cpp:3: key GK_DONE (de) \u201cFertig\u201d is cut short in its 50-point label (68 "
     "points wide on one line at 17 points)"),
    ("a label cut short on the lines it has",
     {"src/platform/gamekit/Note.cpp": 'constexpr double kWide = 30;\nvoid note() {\n'
                                       '  info_ = std::make_shared<Label>();\n  info_->setFrame(Rect(0, 0, kWide, 40));\n'
                                       '  info_->setNumberOfLines(2);\n  info_->setText(gameKitString("GK_DONE"));\n}\n'},
     "src/platform/gamekit/Note.cpp:6: key GK_DONE (de) \u201cFertig\u201d is cut short in the 2 lines of its 30-point label"),
    ("labels that fit: a font that may shrink, a second line, a width only the layout knows, a text filled in",
     {"src/platform/gamekit/Note.cpp": (
         'void note() {\n  auto small = std::make_shared<Label>(Rect(0, 0, 50, 20));\n'
         '  small->setAdjustsFontSizeToFitWidth(true);\n  small->setMinimumScaleFactor(0.7);\n'
         '  small->setText(gameKitString("GK_DONE"));\n'
         '  auto two = std::make_shared<Label>(Rect(0, 0, 50, 40));\n  two->setNumberOfLines(2);\n'
         '  two->setText(gameKitString("GK_DONE"));\n'
         '  auto wide = std::make_shared<Label>(Rect(0, 0, width - 20, 20));\n  wide->setText(gameKitString("GK_DONE"));\n'
         '  auto filled = std::make_shared<Label>(Rect(0, 0, 80, 20));\n'
         '  filled->setText(platform::format(gameKitString("GK_WITH"), name));\n}\n'),
      **named_tables("Mit %@")},
     None),
    # A text the code fills in is measured at its shortest, what it fills in
    # as "\u2026" (a name) or one digit: "Gespielt mit \u2026" is 159 points.
    ("a label whose text the code fills in, cut short even at its shortest",
     {"src/platform/gamekit/Note.cpp": ('void note() {\n  auto filled = std::make_shared<Label>(Rect(0, 0, 80, 20));\n'
                                        '  filled->setText(platform::format(gameKitString("GK_WITH"), name));\n}\n'),
      **named_tables("Gespielt mit %@")},
     "src/platform/gamekit/Note.cpp:3: key GK_WITH (de) \u201cGespielt mit \u2026\u201d (filled in at its shortest) is "
     "cut short in its 80-point label"),
    # A key chosen into a variable first is every key the variable is given,
    # also every key a function of the file that it is given returns.
    ("a label whose key a function of the file returns into a variable, cut short",
     {"src/platform/gamekit/Status.cpp": ('const char* statusKey(int outcome) {\n  switch (outcome) {\n'
                                          '    case 1: return "";\n    default: return "GK_DONE";\n  }\n}\n'
                                          'void note() {\n  auto status = std::make_shared<Label>(Rect(0, 0, 50, 20));\n'
                                          '  const std::string key = statusKey(outcome);\n'
                                          '  status->setText(gameKitString(key));\n}\n')},
     "src/platform/gamekit/Status.cpp:10: key GK_DONE (de) \u201cFertig\u201d is cut short in its 50-point label"),
    ("a key chosen into a variable is missing",
     {"src/platform/gamekit/Turn.cpp": 'void turn() {\n  const char* key = mine ? "GK_DONE"\n'
                                       '                  : name == "x" ? "GK_THEIRS" : "GK_DONE";\n'
                                       '  label->setText(gameKitString(key));\n}\n'},
     "src/platform/gamekit/Turn.cpp:4: key GK_THEIRS is missing (resources/en.lproj/GameKit.strings, gamekit)"),
]

# The new-game header as the screens make it: the scene gives its labels
# their frames (the heading 300 points wide, shrinking to 0.6 of 22 points;
# the name 150, widened by the code to the avatar's left and the shield's
# right, 284, where no player is signed in), the header sets its heading from
# a parameter, and the screen fills both in from the tables.
HEADER_SCENE = (
    'namespace {\n'
    'std::shared_ptr<Label> label(const Rect& frame, double size, const Color& colour,\n'
    '                             TextAlignment alignment = TextAlignment::Center) {\n'
    '    auto made = std::make_shared<Label>(frame);\n'
    '    made->setFont(gameFontOfSize(size));\n'
    '    made->setTextColor(colour);\n'
    '    return made;\n'
    '}\n'
    'std::shared_ptr<Shield> shieldAt(const ViewRef& parent, double x, double y) {\n'
    '    auto shield = std::make_shared<Shield>(Rect(x, y, 34, 40));\n'
    '    parent->addSubview(shield);\n'
    '    return shield;\n'
    '}\n'
    'std::vector<ViewRef> buildNewGameHeader(SceneLoader& loader) {\n'
    '    auto header = std::make_shared<NewGameHeader>(Rect(0, 0, 320, 112));\n'
    '    auto heading = label(Rect(10, 4, 300, 30), 22, kCreamText);\n'
    '    heading->setAdjustsFontSizeToFitWidth(true);\n'
    '    heading->setMinimumScaleFactor(0.6);\n'
    '    header->addSubview(heading);\n'
    '    loader.connect(*header, "o_sectionHeaderLabel", heading);\n'
    '    auto avatar = std::make_shared<ImageView>(ImageRef());\n'
    '    avatar->setFrame(Rect(20, 44, 54, 54));\n'
    '    loader.connect(*header, "o_playerAvatarImageView", avatar);\n'
    '    auto name = label(Rect(84, 44, 150, 28), 22, kCreamText, TextAlignment::Left);\n'
    '    loader.connect(*header, "o_playerNameLabel", name);\n'
    '    loader.connect(*header, "o_shieldAndProgressView", shieldAt(header, 270, 52));\n'
    '    return {header};\n'
    '}\n'
    '}  // namespace\n'
    'void registerScenes() { Scenes::add("NewGameHeader", buildNewGameHeader); }\n')
HEADER_VIEW = ('void NewGameHeader::setSectionHeadingTitle(const std::string& title) {\n'
               '    if (auto label = o_sectionHeaderLabel.lock()) label->setText(title);\n'
               '}\n'
               'void NewGameHeader::setSectionHeadingTitleNaming(const std::string& format, const std::string& name) {\n'
               '    auto label = o_sectionHeaderLabel.lock();\n'
               '    if (!label) return;\n'
               '    label->setText(platform::format(format, name));\n'
               '    for (size_t end = name.size(); label->isTextCutShort() && end > 0;) {\n'
               '        --end;\n'
               '        label->setText(platform::format(format, name.substr(0, end) + "\u2026"));\n'
               '    }\n'
               '}\n'
               'void NewGameHeader::setSectionHeadingKey(const char* key) {\n'
               '    if (auto label = o_sectionHeaderLabel.lock()) label->setText(localized(key));\n'
               '}\n')
HEADER_SCREEN = (
    'ViewRef NewGameScreen::viewForHeader(long section) {\n'
    '    auto header = NewGameHeader::headerSectionView();\n'
    '    auto name = header->o_playerNameLabel.lock();\n'
    '    auto avatar = header->o_playerAvatarImageView.lock();\n'
    '    auto shield = header->o_shieldAndProgressView.lock();\n'
    '    if (player) {\n'
    '        name->setText(player->name());\n'
    '        return header;\n'
    '    }\n'
    '    if (name && avatar && shield) {\n'
    '        Rect frame = name->frame();\n'
    '        frame.origin.x = avatar->frame().minX();\n'
    '        frame.size.width = shield->frame().maxX() - avatar->frame().minX();\n'
    '        name->setFrame(frame);\n'
    '    }\n'
    '    if (name) name->setText(localized("NEWGAMETABLEVIEW_NO_GAME_CENTER_PLAYER"));\n'
    '    header->setSectionHeadingTitle(localized(signingIn ? "NEWGAMETABLEVIEW_SIGNING_IN"\n'
    '                                                       : "NEWGAMETABLEVIEW_NO_GAME_CENTER_REMINDER"));\n'
    '    if (refusal)\n'
    '        header->setSectionHeadingTitleNaming(\n'
    '            localized(taken ? "NEWGAMETABLEVIEW_NAME_TAKEN" : "NEWGAMETABLEVIEW_SIGN_IN_REFUSED"), refusal->name);\n'
    '    if (unusable)\n'
    '        header->setSectionHeadingTitleNaming(localized("NEWGAMETABLEVIEW_SECRET_FILE_UNUSABLE"), refusal->secretFile);\n'
    '    return header;\n'
    '}\n')
# The same heading set through the header's method that takes the key.
HEADER_SCREEN_BY_KEY = HEADER_SCREEN.replace(
    'header->setSectionHeadingTitle(localized(signingIn ? "NEWGAMETABLEVIEW_SIGNING_IN"\n'
    '                                                       : "NEWGAMETABLEVIEW_NO_GAME_CENTER_REMINDER"));',
    'header->setSectionHeadingKey(signingIn ? "NEWGAMETABLEVIEW_SIGNING_IN"\n'
    '                                               : "NEWGAMETABLEVIEW_NO_GAME_CENTER_REMINDER");')
assert HEADER_SCREEN_BY_KEY != HEADER_SCREEN


def header_files(player_de, reminder_de, screen=HEADER_SCREEN, name_taken_de="Der Name \u201e%@\u201c ist vergeben",
                 secret_file_de="%@ ist leer", typical="/* %@ is measured as \u201cgame-service-secret\u201d */\n"):
    """The header's three files and the tables with the German texts given.
    The fixtures' measurer gives a letter 10 points at 15 points: "Nicht
    angemeldet" is 235 points at 22, too wide for the scene's 150 and within
    the 284 the code widens the label to; "Hier klicken, um dich anzumelden"
    282 at the heading's smallest 13.2 points, as is "Der Name \u201e\u2026\u201c ist
    vergeben", the heading that names a refused player at its shortest. The
    heading that names the secret's file is measured with the typical name
    the tables give beside it (typical: their comment), "game-service-secret
    ist leer" 247 points."""
    en = [("NEWGAMETABLEVIEW_NO_GAME_CENTER_PLAYER", "Not signed in"),
          ("NEWGAMETABLEVIEW_NO_GAME_CENTER_REMINDER", "Click here to sign in"),
          ("NEWGAMETABLEVIEW_SIGNING_IN", "Signing in"),
          ("NEWGAMETABLEVIEW_NAME_TAKEN", "The name \u201c%@\u201d is taken"),
          ("NEWGAMETABLEVIEW_SIGN_IN_REFUSED", "\u201c%@\u201d was refused")]
    de = [("NEWGAMETABLEVIEW_NO_GAME_CENTER_PLAYER", player_de),
          ("NEWGAMETABLEVIEW_NO_GAME_CENTER_REMINDER", reminder_de),
          ("NEWGAMETABLEVIEW_SIGNING_IN", "Anmeldung"),
          ("NEWGAMETABLEVIEW_NAME_TAKEN", name_taken_de),
          ("NEWGAMETABLEVIEW_SIGN_IN_REFUSED", "\u201e%@\u201c abgelehnt")]
    secret_file = '"NEWGAMETABLEVIEW_SECRET_FILE_UNUSABLE" = "%s";\n'
    return {"src/screens/Scenes.cpp": HEADER_SCENE, "src/screens/NewGameHeader.cpp": HEADER_VIEW,
            "src/screens/NewGameScreen.cpp": screen,
            "resources/en.lproj/Localizable.strings": table(APP + en) + typical + secret_file % "%@ is empty",
            "resources/de.lproj/Localizable.strings": table(APP_DE + de) + secret_file % secret_file_de}


# The two German texts of the header that were cut on the screen, each put back.
CUT_REMINDER = "Hier klicken, um dich anzumelden und online zu spielen"
CUT_PLAYER = "Nicht beim Spieldienst angemeldet"
# The texts-7 reading's heading that names a refused player, cut on the screen
# whatever the name ("Den Namen \u201e\u2026\u201c hat auf diesem Spieldiens\u2026").
CUT_NAME_TAKEN = "Den Namen \u201e%@\u201c hat auf diesem Spieldienst leider schon ein anderer Spieler"
# A heading that fits with the file's name at its shortest and not with a
# typical one.
CUT_SECRET_FILE = "Die Datei %@ ist unlesbar"
CASES += [
    ("the new-game header's texts that fit where the scene and the code put them",
     header_files("Nicht angemeldet", "Hier klicken, um dich anzumelden"), None),
    ("the new-game header's heading, set by the header from a parameter, cut short",
     header_files("Nicht angemeldet", CUT_REMINDER),
     "src/screens/NewGameScreen.cpp:17: key NEWGAMETABLEVIEW_NO_GAME_CENTER_REMINDER (de) \u201c%s\u201d is cut short "
     "in its 300-point label" % CUT_REMINDER),
    ("the new-game header's line without a player, in the frame the code widens, cut short",
     header_files(CUT_PLAYER, "Hier klicken, um dich anzumelden"),
     "src/screens/NewGameScreen.cpp:16: key NEWGAMETABLEVIEW_NO_GAME_CENTER_PLAYER (de) \u201c%s\u201d is cut short "
     "in its 284-point label" % CUT_PLAYER),
    ("the new-game header's heading that names the player, filled in by the header from a format, cut short",
     header_files("Nicht angemeldet", "Hier klicken, um dich anzumelden", name_taken_de=CUT_NAME_TAKEN),
     "src/screens/NewGameScreen.cpp:20: key NEWGAMETABLEVIEW_NAME_TAKEN (de) \u201c%s\u201d (filled in at its "
     "shortest) is cut short in its 300-point label" % CUT_NAME_TAKEN.replace("%@", "\u2026")),
    ("the new-game header's heading, set by the header's method from the key it is handed, cut short",
     header_files("Nicht angemeldet", CUT_REMINDER, HEADER_SCREEN_BY_KEY),
     "src/screens/NewGameScreen.cpp:17: key NEWGAMETABLEVIEW_NO_GAME_CENTER_REMINDER (de) \u201c%s\u201d is cut short "
     "in its 300-point label" % CUT_REMINDER),
    # A file's name is the point of the heading that names it: measured at
    # its shortest, "Die Datei \u2026 ist unlesbar" fits, while the window cuts
    # the name away. It is measured with the typical name the tables give
    # beside the key, and a key without one is told.
    ("the new-game header's heading that names the secret's file, cut short with its typical name",
     header_files("Nicht angemeldet", "Hier klicken, um dich anzumelden", secret_file_de=CUT_SECRET_FILE),
     "src/screens/NewGameScreen.cpp:23: key NEWGAMETABLEVIEW_SECRET_FILE_UNUSABLE (de) \u201c%s\u201d (filled in with "
     "its typical value) is cut short in its 300-point label" % CUT_SECRET_FILE.replace("%@", "game-service-secret")),
    ("the new-game header's heading that names the secret's file, without a typical name beside its key",
     header_files("Nicht angemeldet", "Hier klicken, um dich anzumelden", typical=""),
     "src/screens/NewGameScreen.cpp:23: key NEWGAMETABLEVIEW_SECRET_FILE_UNUSABLE is filled in with a file\u2019s "
     "name or path (refusal->secretFile)"),
    # Where the checker cannot tell a text's room, it says so.
    ("a text in an outlet's label that no scene connects",
     header_files("Nicht angemeldet", "Hier klicken, um dich anzumelden",
                  HEADER_SCREEN.replace("o_playerNameLabel", "o_playerNickLabel")),
     "src/screens/NewGameScreen.cpp:16: a text from the tables lands in the label o_playerNickLabel, which no scene "
     "connects"),
    ("a text in a label the code gives a frame the checker cannot read",
     header_files("Nicht angemeldet", "Hier klicken, um dich anzumelden",
                  HEADER_SCREEN.replace("name->setFrame(frame)", "name->setFrame(layout.frameFor(name))")),
     "src/screens/NewGameScreen.cpp:16: a text from the tables lands in the label o_playerNameLabel of NewGameHeader "
     "after the code gives it a frame the checker cannot read"),
    ("a text in an outlet's label that two scenes make, from an object of neither's class",
     {**header_files("Nicht angemeldet", "Hier klicken, um dich anzumelden",
                     HEADER_SCREEN.replace("NewGameHeader::headerSectionView()", "headerFor(section)")),
      "src/screens/Rows.cpp": HEADER_SCENE.replace("NewGameHeader", "OpponentRow").replace("registerScenes",
                                                                                           "registerRows")},
     "src/screens/NewGameScreen.cpp:16: a text from the tables lands in the label o_playerNameLabel, and the checker "
     "cannot tell which scene's label it is (NewGameHeader, OpponentRow)"),
]

# A dialog whose text label the scene makes 22 points high, on as many lines
# as it needs: "Zur\u00fcck" takes two lines of 60 points, 41 points high.
DIALOG_SCENE = ('std::vector<ViewRef> buildDialog(SceneLoader& loader) {\n'
                '    auto dialog = std::make_shared<Dialog>(Rect(0, 0, 280, 150));\n'
                '    auto text = std::make_shared<Label>(Rect(0, 0, 60, 22));\n'
                '    text->setNumberOfLines(0);\n'
                '    loader.connect(*dialog, "o_dialogTextLabel", text);\n'
                '    return {dialog};\n'
                '}\n')
DIALOG_SHOWN = ('void Greeting::show() {\n'
                '    auto dialog = Dialog::dialogView();\n'
                '    if (auto text = dialog->o_dialogTextLabel.lock()) text->setText(localized("Back"));\n'
                '}\n')
DIALOG_GROWS = ('void Dialog::showInView(const ViewRef& host) {\n'
                '    auto text = o_dialogTextLabel.lock();\n'
                '    if (text) {\n'
                '        Rect frame = text->frame();\n'
                '        frame.size.height = text->sizeThatFits(Size{frame.size.width, 10000}).height;\n'
                '        text->setFrame(frame);\n'
                '    }\n'
                '}\n')
CASES += [
    ("a scene's label of any number of lines, too low for its text",
     {"src/screens/DialogScene.cpp": DIALOG_SCENE, "src/screens/Greeting.cpp": DIALOG_SHOWN},
     "src/screens/Greeting.cpp:3: key Back (de) \u201cZur\u00fcck\u201d is cut short in its 60-point label"),
    ("the same label, which its dialog makes as high as its text",
     {"src/screens/DialogScene.cpp": DIALOG_SCENE, "src/screens/Greeting.cpp": DIALOG_SHOWN,
      "src/screens/Dialog.cpp": DIALOG_GROWS},
     None),
]

# Measures as the kit's text layout would, in round numbers: 10 points a
# letter at 15 points. A label is asked for its text's width and whether it
# cuts it short ("label", weight, points, width, height, lines, smallest, text).
MEASURE = (
    "#!/usr/bin/env python3\n"
    "import math, sys\n"
    "def width(text, points):\n"
    "    return int(10 * len(text) * points / 15 + 0.999)\n"
    "for line in sys.stdin:\n"
    "    fields = line.rstrip('\\n').split('\\t')\n"
    "    if fields[0] == 'label':\n"
    "        _, weight, points, room, height, lines, smallest, text = line.rstrip('\\n').split('\\t', 7)\n"
    "        needed = width(text, float(smallest))\n"
    "        rows = math.ceil(needed / float(room))\n"
    "        cut = needed > float(room) if lines == '1' else rows > int(lines) if lines != '0' else rows * float(smallest) * 1.2 > float(height)\n"
    "        print(width(text, float(points)), int(cut))\n"
    "        continue\n"
    "    weight, points, text = line.rstrip('\\n').split('\\t', 2)\n"
    "    print(width(text, float(points)))\n")


def run(case_files):
    with tempfile.TemporaryDirectory() as root:
        for rel, text in {**BASE, **case_files, "measure": MEASURE}.items():
            os.makedirs(os.path.join(root, os.path.dirname(rel)), exist_ok=True)
            with open(os.path.join(root, rel), "w", encoding="utf-8") as f:
                f.write(text)
        measure = os.path.join(root, "measure")
        os.chmod(measure, 0o755)
        return subprocess.run([sys.executable, CHECKER, root, measure], capture_output=True, text=True)


def the_project_with(root, measure, german):
    """The checker on a copy of the project's code and tables, with German
    texts replaced ({key: text}, in the app's or the game service screens'
    table), measured by the kit's own layout."""
    with tempfile.TemporaryDirectory() as copy:
        shutil.copytree(os.path.join(root, "src"), os.path.join(copy, "src"),
                        ignore=lambda folder, names: [n for n in names if not os.path.isdir(os.path.join(folder, n))
                                                      and not n.endswith((".cpp", ".h"))])
        shutil.copytree(os.path.join(root, "resources"), os.path.join(copy, "resources"),
                        ignore=lambda folder, names: [n for n in names if not os.path.isdir(os.path.join(folder, n))
                                                      and not n.endswith((".strings", ".json", ".html"))])
        for key, value in german.items():
            found = 0
            for table_name in ("Localizable.strings", "GameKit.strings"):
                path = os.path.join(copy, "resources/de.lproj", table_name)
                with open(path, encoding="utf-8") as f:
                    text = f.read()
                # What follows the entry on its line (a note of the typical value) stays.
                text, count = re.subn(r'^"%s" = ".*";(.*)$' % re.escape(key),
                                      lambda m: '"%s" = "%s";%s' % (key, value, m.group(1)), text, flags=re.M)
                found += count
                with open(path, "w", encoding="utf-8") as f:
                    f.write(text)
            assert found == 1, key
        return subprocess.run([sys.executable, CHECKER, copy, measure], capture_output=True, text=True)


# The eighth reading's heading of a secret's file that showed on the screen
# without the file's name.
REVIEWED_SECRET_FILE = "Die Datei %@ enth\u00e4lt kein g\u00fcltiges Geheimnis"
# The project itself, measured by the kit's layout: each of the German texts
# that were cut on the screen (the new-game header's two of the fifth reading;
# the heading that names a refused player and the matchmaker's row of the
# seventh; the heading that names the secret's file, of the eighth), put in,
# fails.
PROJECT_CASES = [
    ("the project with the refused sign-in heading's cut German put in",
     {"NEWGAMETABLEVIEW_NAME_TAKEN": CUT_NAME_TAKEN},
     "key NEWGAMETABLEVIEW_NAME_TAKEN (de) \u201c%s\u201d (filled in at its shortest) is cut short in its 300-point "
     "label" % CUT_NAME_TAKEN.replace("%@", "\u2026")),
    ("the project with the eighth reading's German heading of the secret's file put in",
     {"NEWGAMETABLEVIEW_SECRET_FILE_UNUSABLE": REVIEWED_SECRET_FILE},
     "key NEWGAMETABLEVIEW_SECRET_FILE_UNUSABLE (de) \u201c%s\u201d (filled in with its typical value) is cut short in "
     "its 300-point label" % REVIEWED_SECRET_FILE.replace("%@", "game-service-secret")),
    ("the project with the matchmaker row's cut German put in",
     {"GK_WAITING_FOR_OPPONENT": CUT_WAITING},
     "key GK_WAITING_FOR_OPPONENT (de) \u201c%s\u201d is cut short in its 203-point label" % CUT_WAITING),
    ("the project with the header's cut German reminder put back",
     {"NEWGAMETABLEVIEW_NO_GAME_CENTER_REMINDER": CUT_REMINDER},
     "key NEWGAMETABLEVIEW_NO_GAME_CENTER_REMINDER (de) \u201c%s\u201d is cut short in its 300-point label" % CUT_REMINDER),
    ("the project with the header's cut German line without a player put back",
     {"NEWGAMETABLEVIEW_NO_GAME_CENTER_PLAYER": CUT_PLAYER},
     "key NEWGAMETABLEVIEW_NO_GAME_CENTER_PLAYER (de) \u201c%s\u201d is cut short in its 284-point label" % CUT_PLAYER),
]


def main():
    failures = 0
    results = [(name, expected, lambda files=files: run(files)) for name, files, expected in CASES]
    if len(sys.argv) == 4:
        root, measure = sys.argv[2], sys.argv[3]
        results += [(name, expected, lambda german=german: the_project_with(root, measure, german))
                    for name, german, expected in PROJECT_CASES]
    for name, expected, result in results:
        result = result()
        ok = (result.returncode == 0) if expected is None else (result.returncode == 1 and expected in result.stdout)
        if not ok:
            failures += 1
            print(f"FAIL {name}: exit {result.returncode}\n{result.stdout}{result.stderr}")
        else:
            print(f"ok   {name}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
