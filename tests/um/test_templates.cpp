// Jorrel.dll's own resources as the dialog manager and the activation context read them: every
// page and dialog template decoded by a python reader of Windows' DLGTEMPLATEEX layout, checked
// for the controls' ids, kinds and texts; the manifest read by xml.etree; the string table.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "host.h"
#include "settings_fixture.h"

using namespace settings_test;

namespace {

// One control of a decoded template. The class is either a name or, for the built-in kinds, a
// number sign followed by the class ordinal. Positions and sizes are in dialog units.
struct Item {
    std::string cls, text;
    DWORD style = 0;
    int x = 0, y = 0, cx = 0, cy = 0;
};

// A decoded dialog with its controls keyed by id, so the tests can look them up whatever their
// place in the template.
struct Template {
    DWORD style = 0, exStyle = 0;
    int cx = 0, cy = 0, points = 0, charset = 0;
    std::string face, caption;
    std::map<int, Item> items;
    std::vector<int> order;
};

// A control's kind, named as the templates' tables name it.
std::string Kind(const Item& it) {
    // 128 is the ordinal of the button class, and the low four bits of the style give the type.
    // Types 0 and 1 are push buttons, 3 and 9 the automatic check box and radio button. The manual
    // variants, 2 and 4, fall to the default, whose question mark matches no table entry and shows
    // up in the failure message.
    if (it.cls == "#128") {
        switch (it.style & 0xF) {
            case 0:
            case 1: return "button";
            case 3: return "check";
            case 7: return "group";
            case 9: return "radio";
            case 0xB: return "owner";
            default: return "button?";
        }
    }
    // 0x2000 is ES_NUMBER, which lets the edit field take digits alone.
    if (it.cls == "#129") return (it.style & 0x2000) ? "number" : "edit";
    // Masking with 0x1F isolates the static control's type, and 0xD is SS_OWNERDRAW. Any other
    // static control counts as a label.
    if (it.cls == "#130") return (it.style & 0x1F) == 0xD ? "owner" : "label";
    // Both low bits together make CBS_DROPDOWNLIST, a list without a field to type in. One bit
    // alone is a different combo box and is marked as a mismatch.
    if (it.cls == "#133") return (it.style & 3) == 3 ? "droplist" : "combo?";
    if (it.cls == "msctls_updown32") return "spin";
    if (it.cls == "msctls_trackbar32") return "trackbar";
    // The two low bits hold the list view's mode, and 1 is the report view with columns.
    if (it.cls == "SysListView32") return (it.style & 3) == 1 ? "report" : "listview?";
    return it.cls;
}

class TemplateTest : public JorrelTest {
protected:
    // Returns a copy of the resource, or an empty vector if the module has none under that id. The
    // locked memory belongs to the loaded module, so there is nothing to release.
    std::vector<BYTE> Resource(int id, LPCWSTR type) {
        HRSRC r = FindResourceW(jorrel_, MAKEINTRESOURCEW(id), type);
        if (!r) return {};
        auto p = static_cast<const BYTE*>(LockResource(LoadResource(jorrel_, r)));
        return std::vector<BYTE>(p, p + SizeofResource(jorrel_, r));
    }

    // Writes the raw template to a file, has the Python reader print it as text lines and parses
    // those into a Template. The layout is thus read by code that shares nothing with the driver.
    Template Decode(int id) {
        std::vector<BYTE> bytes = Resource(id, RT_DIALOG);
        Template t;
        if (bytes.empty()) {
            // A missing template is recorded as a failure, and an empty result goes back to the
            // caller. An assertion could not be used in a function that returns a value.
            ADD_FAILURE() << "no template " << id;
            return t;
        }
        auto file = Root() / ("dlg" + std::to_string(id) + ".bin");
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before Python opens the file.
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        std::string out;
        // The error output is merged into out, so a failing script shows its traceback in the
        // test's message.
        int rc = plenaro_test::RunCommand(std::string("python3 '") + PLENARO_SOURCE_DIR + "/tests/um/dlgtemplate.py' '" +
                                              file.string() + "' 2>&1",
                                          &out);
        EXPECT_EQ(rc, 0) << out;
        std::istringstream lines(out);
        std::string line;
        while (std::getline(lines, line)) {
            // Each line has its numbers before the first bar and the text after it. The text may
            // therefore hold spaces, or bars of its own, without upsetting the fields.
            size_t bar = line.find('|');
            std::string text = line.substr(bar + 1);
            std::istringstream f(line.substr(0, bar));
            std::string tag;
            f >> tag;
            if (tag == "dialog") {
                int x, y, weight, italic;
                // Styles are printed in hex and the rest in decimal. The switch back to std::dec
                // is needed, or a width of 10 would be read as 16.
                f >> std::hex >> t.style >> t.exStyle >> std::dec >> x >> y >> t.cx >> t.cy >> t.points >> weight >>
                    italic >> t.charset;
                // The font name is the last field and contains spaces, as in MS UI Gothic, so the
                // rest of the line is taken instead of one word.
                std::getline(f >> std::ws, t.face);
                t.caption = text;
            } else {
                int cid, extra;
                Item it;
                DWORD ex;
                f >> cid >> it.cls >> std::hex >> it.style >> ex >> std::dec >> it.x >> it.y >> it.cx >> it.cy >> extra;
                it.text = text;
                // Checked before the entry is stored, because the map would silently replace the
                // first control with the second.
                EXPECT_EQ(t.items.count(cid), 0u) << "template " << id << " has control " << cid << " twice";
                t.items[cid] = it;
                t.order.push_back(cid);
            }
        }
        return t;
    }
};

// One row of the expected tables. The kind is compared with the word that Kind returns.
struct Control {
    int id;
    const char* kind;
    const char* text;  // nullptr: any text
};

// What one template must look like. The controls form a complete list: the test also compares
// their number with the template's. The absent ids are repeated so that a control known from a
// sibling template is reported by its id.
struct Expected {
    int id, cx, cy;  // 0: size not prescribed
    const char* caption;
    bool page;
    std::vector<Control> controls;
    std::vector<int> absent;
};

// The three owner-drawn areas that all document pages have in common. They are defined ahead of
// kPaper, whose initialiser uses them, since objects in one source file are initialised in order.
const std::vector<Control> kPanels3 = {{1051, "owner", ""}, {1052, "owner", ""}, {1053, "owner", ""}};

// Takes the first list by value, so the shared constants stay as they are when a template adds its
// own controls.
std::vector<Control> Join(std::vector<Control> a, const std::vector<Control>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Shared by templates 101 and 114. The second has the same controls and two more for the cover
// page, which 101 must not have.
const std::vector<Control> kPaper = Join(
    {{1101, "group", "部数(&C)"},
     {1102, "number", ""},
     {1103, "spin", ""},
     {1104, "label", "部 (1-999)"},
     {1105, "group", "用紙設定"},
     {1106, "label", "原稿サイズ(&Z):"},
     {1107, "droplist", ""},
     {1108, "label", "向き(&O):"},
     {1109, "radio", "たて"},
     {1110, "radio", "よこ"},
     {1111, "group", "拡大/縮小(&F)"},
     {1112, "radio", "倍率を指定する"},
     {1113, "radio", "用紙サイズに合わせる"},
     {1114, "number", ""},
     {1115, "spin", ""},
     {1116, "label", "% (25-400)"},
     {1117, "label", "用紙サイズ(&S):"},
     {1118, "droplist", ""},
     {1119, "label", "ユーザー設定用紙サイズ:"},
     {1120, "button", "ユーザー設定サイズ(&M)..."},
     {1121, "label", "カセット指定(&E):"},
     {1122, "droplist", ""},
     {1123, "label", "用紙種類(&Y):"},
     {1124, "droplist", ""},
     {1125, "owner", ""},
     {1126, "owner", ""},
     {1127, "owner", ""},
     {1128, "owner", ""},
     {1129, "owner", ""},
     {1130, "owner", ""},
     {1001, "button", "標準に戻す(&D)"},
     {1002, "button", "バージョン情報(&B)..."}},
    kPanels3);

// The part common to all four device option templates: 105, 117, 121 and 122.
const std::vector<Control> kDeviceOptions = {{1053, "owner", ""},       {1052, "owner", ""},
                                             {1301, "group", "給紙オプション"}, {1304, "check", "カセット&3"},
                                             {1317, "label", "モデル名"},   {1318, "droplist", ""}};
// Added in 105 and 121, the two templates that the device sheet picks when the ini has
// DuplexUnit=1. In the other two these ids are listed as absent.
const std::vector<Control> kDuplexGroup = {{1311, "group", "その他"}, {1312, "check", "両面プリントユニット(&D)"}};

// Serves both the version page 112 and the dialog 106, which adds an OK button. A page needs none,
// as the sheet around it brings its own. The texts here are the template's; the page replaces or
// completes some of them when it opens.
const std::vector<Control> kAbout = {{1351, "label", "Qov Plenaro R2760 Driver"},
                                     {1352, "label", "Version 1.0.0.54"},
                                     {1353, "label", "Language -"},
                                     {1354, "label", nullptr},
                                     {1355, "label", nullptr}};

// Common to both margin dialogs. 110 asks for the front side alone, while 111 adds a second set of
// controls for the back. The ids 1, 2 and 9 are the standard IDOK, IDCANCEL and IDHELP.
const std::vector<Control> kMarginCommon = {{1555, "owner", ""},        {1551, "group", "とじしろ"},
                                            {1552, "label", "単位(&U)"}, {1553, "radio", "mm"},
                                            {1554, "radio", "インチ"},    {1556, "label", "おもて側(&F):"},
                                            {1557, "edit", ""},         {1558, "spin", ""},
                                            {1559, "label", nullptr},   {9, "button", "ヘルプ(&H)"},
                                            {1001, "button", "標準に戻す(&D)"}, {1, "button", "&OK"},
                                            {2, "button", "キャンセル(&C)"}};

// The table is built on the first call and kept for the rest of the run, so the lists it joins are
// complete by then.
const std::vector<Expected>& Templates() {
    static const std::vector<Expected> t = {
        {101, 373, 332, "用紙", true, kPaper, {1131, 1132, 1206, 1229}},
        {114, 373, 332, "用紙", true,
         Join(kPaper, {{1131, "check", "表紙を付ける(&V):"}, {1132, "button", "表紙の設定(&T)..."}}), {}},
        {102, 373, 332, "ページレイアウト", true,
         Join({{1151, "group", "ページ集約(&N)"},
               {1154, "droplist", ""},
               {1153, "check", "区切り線印刷(&I)"},
               {1152, "button", "詳細設定(&V)..."},
               {1156, "group", "両面/小冊子(&X)"},
               {1160, "radio", "片面"},
               {1161, "radio", "両面"},
               {1162, "label", "小冊子印刷(&G):"},
               {1163, "droplist", ""},
               {1164, "group", "とじ位置(&O)"},
               {1165, "droplist", ""},
               {1166, "button", "詳細設定(&E)..."},
               {1155, "owner", ""},
               {1157, "owner", ""},
               {1158, "owner", ""},
               {1159, "owner", ""},
               {1167, "owner", ""},
               {1168, "owner", ""},
               {1169, "owner", ""},
               {1001, "button", "標準に戻す(&D)"},
               {1002, "button", "バージョン情報(&B)..."}},
              kPanels3),
         {1171}},
        {103, 373, 332, "印刷品質", true,
         Join({{1201, "group", "トナー節約(&N)"},
               {1202, "radio", "する"},
               {1203, "radio", "しない"},
               {1205, "group", "解像度(&R)"},
               {1206, "droplist", ""},
               {1211, "group", "印字濃度"},
               {1214, "trackbar", ""},
               {1212, "button", "薄く(&L)"},
               {1219, "button", "初期値(&T)"},
               {1213, "button", "濃く(&K)"},
               {1215, "label", "-50"},
               {1216, "label", "+50"},
               {1217, "label", "濃度レベル"},
               {1218, "label", "0"},
               {1228, "group", "オプション設定"},
               {1229, "button", "詳細設定(&V)..."},
               {1230, "check", "&Gray Scale Print"},
               {1204, "owner", ""},
               {1220, "owner", ""},
               {1221, "owner", ""},
               {1222, "owner", ""},
               {1223, "owner", ""},
               {1001, "button", "標準に戻す(&D)"},
               {1002, "button", "バージョン情報(&B)..."}},
              kPanels3),
         {}},
        {104, 373, 332, "出力", true,
         Join({{1253, "group", "ソート（１部ごと）(&S)"},
               {1254, "radio", "する"},
               {1255, "radio", "しない"},
               {1256, "owner", ""},
               {1274, "group", "回転仕分け(&C)"},
               {1275, "radio", "する"},
               {1276, "radio", "しない"},
               {1277, "owner", ""},
               {1001, "button", "標準に戻す(&D)"},
               {1002, "button", "バージョン情報(&B)..."}},
              kPanels3),
         {1251, 1252, 1257, 1258, 1259, 1262, 1263, 1266, 1267, 1273}},
        {123, 373, 332, "その他", true,
         Join({{1671, "group", ""},
               {1672, "check", "アプリケーションの両面設定を有効にする(&E)"},
               {1001, "button", "標準に戻す(&D)"},
               {1002, "button", "バージョン情報(&B)..."}},
              kPanels3),
         {}},
        {105, 260, 216, "装着オプション", true, Join(kDeviceOptions, kDuplexGroup), {}},
        {117, 260, 216, "装着オプション", true, kDeviceOptions, {1311, 1312}},
        {121, 260, 216, "装着オプション", true, Join(kDeviceOptions, kDuplexGroup), {}},
        {122, 260, 216, "装着オプション", true, kDeviceOptions, {1311, 1312}},
        {112, 260, 216, "バージョン情報", true, kAbout, {1}},
        {106, 192, 112, "情報", false, Join(kAbout, {{1, "button", "&OK"}}), {}},
        {107, 275, 251, "ユーザー設定サイズ", false,
         {{1401, "group", "ユーザー設定用紙サイズ一覧"},
          {1402, "report", ""},
          {1403, "button", "新規登録(&A)"},
          {1404, "button", "編集(&E)"},
          {1405, "button", "削除(&D)"},
          {1418, "group", "用紙サイズ編集"},
          {1406, "label", "名称(&N):"},
          {1407, "edit", ""},
          {1408, "label", "短辺(&W):"},
          {1409, "edit", ""},
          {1410, "spin", ""},
          {1411, "label", nullptr},
          {1412, "label", "長辺(&L):"},
          {1413, "edit", ""},
          {1414, "spin", ""},
          {1415, "label", nullptr},
          {1419, "label", "単位(&U):"},
          {1416, "radio", "mm"},
          {1417, "radio", "インチ"},
          {1, "button", "&OK"},
          {2, "button", "キャンセル(&C)"}},
         {}},
        {108, 246, 203, "配置順設定", false,
         {{1451, "group", "ページ配置"},
          {1452, "radio", "左上から横方向へ(&L)"},
          {1453, "radio", "右上から横方向へ(&R)"},
          {1454, "radio", "左上から縦方向へ(&D)"},
          {1455, "radio", "右上から縦方向へ(&W)"},
          {1456, "owner", ""},
          {1457, "owner", ""},
          {1458, "owner", ""},
          {1459, "owner", ""},
          {9, "button", "ヘルプ(&H)"},
          {1, "button", "&OK"},
          {2, "button", "キャンセル(&C)"}},
         {}},
        {110, 0, 0, "とじしろ詳細設定", false, kMarginCommon, {1560, 1561, 1562, 1563, 1564}},
        {111, 0, 0, "とじしろ詳細設定", false,
         Join(kMarginCommon, {{1560, "owner", ""},
                              {1561, "label", "うら側(&B):"},
                              {1562, "edit", ""},
                              {1563, "spin", ""},
                              {1564, "label", nullptr}}),
         {}},
        {118, 180, 100, "オプション設定", false,
         {{1701, "check", "グラフィックエンハンスドモード(&G)"},
          {1702, "label",
           "通常の印刷方法で印刷できない場合に使用してください。印刷結果に問題がない場合には設定を変更しないでください。"},
          {1, "button", "&OK"},
          {2, "button", "キャンセル(&C)"}},
         {}},
        {120, 0, 0, nullptr, false,
         {{1901, "label", "表紙を給紙するカセット(&P)"},
          {1902, "droplist", ""},
          {1905, "label", nullptr},
          {1, "button", "&OK"},
          {2, "button", "キャンセル(&C)"}},
         {}},
    };
    return t;
}

// Compares each template with its row in both directions: every listed control must be there with
// its kind and text, and the totals must agree, so an added control fails the test as well.
TEST_F(TemplateTest, EveryTemplateHasItsControls) {
    Load();
    for (const Expected& e : Templates()) {
        SCOPED_TRACE("template " + std::to_string(e.id));
        Template t = Decode(e.id);
        if (e.cx) {
            EXPECT_EQ(t.cx, e.cx);
            EXPECT_EQ(t.cy, e.cy);
        }
        if (e.caption) EXPECT_EQ(t.caption, e.caption);
        // The template has font fields just when this style is set, so the face and charset checks
        // below depend on it.
        EXPECT_TRUE(t.style & DS_SETFONT);
        EXPECT_TRUE(t.face == "MS UI Gothic" || t.face == "MS Shell Dlg") << t.face;
        EXPECT_EQ(t.charset, 128);  // SHIFTJIS_CHARSET
        if (e.page) {
            // Property pages are child windows; the sheet shows them.
            EXPECT_TRUE(t.style & WS_CHILD);
            EXPECT_FALSE(t.style & WS_POPUP);
        } else {
            EXPECT_TRUE(t.style & WS_POPUP);
        }
        for (const Control& c : e.controls) {
            auto it = t.items.find(c.id);
            if (it == t.items.end()) {
                ADD_FAILURE() << "control " << c.id << " missing";
                // Without this the checks below would go through the map's end iterator.
                continue;
            }
            EXPECT_EQ(Kind(it->second), c.kind) << "control " << c.id;
            if (c.text) EXPECT_EQ(it->second.text, c.text) << "control " << c.id;
            // Controls have to be child windows, and they must be visible from the start because
            // the dialog manager creates them with exactly these styles.
            EXPECT_TRUE(it->second.style & WS_CHILD);
            EXPECT_TRUE(it->second.style & WS_VISIBLE);
        }
        EXPECT_EQ(t.items.size(), e.controls.size()) << "controls beyond the table";
        for (int id : e.absent) EXPECT_EQ(t.items.count(id), 0u) << "control " << id << " should be absent";
        // Every control inside the dialog (a drop-down list's height is its open list).
        for (auto& [id, it] : t.items) {
            // A closed drop-down list is counted as 13 units high. One at y 200 with a height of
            // 140 would thus end at 213, inside a page of 332, and not at 340.
            int bottom = it.y + (it.cls == "#133" ? 13 : it.cy);
            EXPECT_TRUE(it.x >= 0 && it.y >= 0 && it.x + it.cx <= t.cx && bottom <= t.cy)
                << "control " << id << " at " << it.x << "," << it.y << " " << it.cx << "x" << it.cy;
        }
    }
}

// This is the template half of a pair; the page frame test in the sheet tests checks the window
// styles after opening. If the templates lost the styles, that test would no longer show that the
// frame removes anything.
TEST_F(TemplateTest, ContextHelpStylesOnTheDocumentPages) {
    Load();
    // The frame removes them from every page but Paper at initialisation; the templates carry them.
    for (int id : {101, 102, 103, 104, 123}) {
        Template t = Decode(id);
        EXPECT_TRUE(t.style & DS_CONTEXTHELP) << id;
        EXPECT_TRUE(t.exStyle & 0x400) << id;  // WS_EX_CONTEXTHELP
    }
}

// A group runs from one control with WS_GROUP to the next. The Paper page has two choices,
// orientation from 1109 and scaling from 1112. Without the style on 1112, picking a scaling mode
// would also clear the orientation.
TEST_F(TemplateTest, RadioGroupsStartWithAGroupStyle) {
    Load();
    // The first radio of each choice starts a group, so the dialog manager keeps the choices apart.
    const std::pair<int, int> firsts[] = {{101, 1109}, {101, 1112}, {102, 1160}, {103, 1202}, {104, 1254},
                                          {104, 1275}, {107, 1416}, {108, 1452}, {110, 1553}, {111, 1553}};
    for (auto [tmpl, id] : firsts) {
        Template t = Decode(tmpl);
        // Indexing the map with an unknown id would add an empty item, so its presence is asserted
        // first.
        ASSERT_TRUE(t.items.count(id));
        EXPECT_TRUE(t.items[id].style & WS_GROUP) << tmpl << " " << id;
    }
}

TEST_F(TemplateTest, ManifestAsksForCommonControlsSix) {
    Load();
    // Type 24 is RT_MANIFEST, and id 2 is the one Windows reserves for isolation-aware modules
    // such as DLLs.
    std::vector<BYTE> m = Resource(2, MAKEINTRESOURCEW(24));
    ASSERT_FALSE(m.empty());
    auto file = Root() / "manifest.xml";
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(m.data()), m.size());
    // The script prints one line for each dependent assembly. ElementTree puts the namespace in
    // braces before each tag name, so every lookup needs the prefix ns.
    std::string out = Python(Root(),
                             "import sys, xml.etree.ElementTree as ET\n"
                             "ns = '{urn:schemas-microsoft-com:asm.v1}'\n"
                             "root = ET.parse(sys.argv[1]).getroot()\n"
                             "for d in root.iter(ns + 'dependentAssembly'):\n"
                             "    a = d.find(ns + 'assemblyIdentity')\n"
                             "    print(a.get('name'), a.get('version'), a.get('publicKeyToken'))\n",
                             "'" + file.string() + "'");
    // The whole output is compared, so a second dependency would fail the test just as a wrong
    // version would.
    EXPECT_EQ(out, "Microsoft.Windows.Common-Controls 6.0.0.0 6595b64144ccf1df\n");
}

// The sheet tests expect these same page titles on the tabs: 10001 to 10004 and 10017 on the
// document sheet, 10005 and 10006 on the device sheet. If one of those tests fails, this one tells
// whether the text itself is at fault.
TEST_F(TemplateTest, TitleAndButtonTextsInTheStringTable) {
    Load();
    const std::pair<int, const char16_t*> texts[] = {
        {10001, u"用紙"},         {10002, u"ページレイアウト"}, {10003, u"印刷品質"},
        {10004, u"出力"},         {10005, u"装着オプション"},   {10006, u"バージョン情報"},
        {10017, u"その他"},       {10016, u"配置順設定"},       {11005, u"標準に戻す(&D)"},
        {11006, u"バージョン情報(&B)..."}, {11013, u"&OK"},     {13032, u"設定するには管理者権限が必要です。"},
        {20500, u"印刷する部数を入力します。"}};
    for (auto [id, text] : texts) {
        WCHAR buf[200];
        // LoadStringW returns the number of characters copied, and 0 means that the table has no
        // such string.
        EXPECT_GT(LoadStringW(jorrel_, id, buf, 200), 0) << id;
        EXPECT_EQ(std::u16string(buf), text) << id;
    }
}

}  // namespace
