// The GUI loader without GPU objects: fixture files against what python's
// xml.etree reads from them (names, classes, constraints, proxies and each
// class's attributes), the whole-number rule against the C library's atoi,
// the failures with their log lines, damaged and deeply nested files, and
// the shipped GUI files checked by xmllint.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <typeindex>
#include <vector>

#include <json/json.h>

#include "common/testsupport.h"
#include "guiloadersupport.h"
#include "qxframework/qxgui/guibutton.h"
#include "qxframework/qxgui/guicheckbox.h"
#include "qxframework/qxgui/guidoubleslider.h"
#include "qxframework/qxgui/guidraggable.h"
#include "qxframework/qxgui/guidraggablewindow.h"
#include "qxframework/qxgui/guihistogram.h"
#include "qxframework/qxgui/guilabel.h"
#include "qxframework/qxgui/guimultislider.h"
#include "qxframework/qxgui/guiradiobutton.h"
#include "qxframework/qxgui/guiscrollwindow.h"
#include "qxframework/qxgui/guislider.h"
#include "qxframework/qxgui/guitimeline.h"
#include "qxframework/qxgui/guitrianglemesh.h"
#include "qxframework/qxgui/slidingbutton.h"
#include "qxframework/qxmaterials/qxmaterial.h"
#include "qxframework/qxtextengine/textengine.h"

namespace
{
const char* const kColours = R"XML(<?xml version="1.0"?>
<colors>
  <color name="Accent" value="127.6, 0, 0, 255" />
  <color name="AccentDark" value="28, 104, 158, 200" />
</colors>
)XML";

// Every class of the table, the attributes each reads, proxies with and
// without colours, uv pairs and position constraints.
const char* const kEverything = R"XML(<?xml version="1.0" encoding="utf-8"?>
<!-- comments and declarations are dropped -->
<anyRoot>
  <note>not an element node of the tree</note>
  <body name="Root" ignored="yes">
    <position left.pt="10" width.rel="50" constAspect.abs="1.5" sideways="3" />
    <element name="StaticBare" class="Static" />
    <element name="PlainWithProxy">
      <proxy shader="Sprite" color="10,20,30,40" />
    </element>
    <element name="AccentRef" class="Static">
      <proxy shader="Sprite" color="$Accent" radius="6.5" />
    </element>
    <element name="Wrap" class="Button" action="do_it" argument="7">
      <proxy shader="Sprite" color="300, 0, 0, 255" uv0="0.5,0.5" uvt="2,3" />
      <position top.abs="0.25" height.pt="40" right.rel="5" bottom.abs="0.1" />
    </element>
    <element name="ThreeParts" class="Static">
      <proxy shader="Sprite" color="1,2,3" uvt="1,2,3" uv0=" 7 , -1" />
    </element>
    <element name="Trailing" class="Static">
      <proxy shader="Sprite" color=" 1,2,3,4," />
      <position cleft.pt="1" cright.rel="2" ctop.abs="3" cbottom.pt="4" height.abs="x" />
    </element>
    <element name="Centred" class="Label" text="Hello" font="Medium" align0="HCENTER" align1="VCENTER">
      <proxy shader="Sprite" color="1,2,3,4" />
    </element>
    <element name="Default" class="Label" text="" />
    <element name="Lower" class="Label" align0="center" align1="TOP" />
    <element name="Tl" class="Timeline" seconds="2.5">
      <position width.abs="3" left.abs="0" width.pt="9" />
    </element>
    <element name="TlDefault" class="Timeline" />
    <element name="Yes" class="CheckBox" checked="yes" action="tick" argument="a" />
    <element name="TrueBox" class="CheckBox" checked="True" />
    <element name="One" class="CheckBox" checked="1" />
    <element name="On" class="CheckBox" checked="on" />
    <element name="Zero" class="CheckBox" checked="0" />
    <element name="Empty" class="CheckBox" checked="" />
    <element name="Unset" class="CheckBox" />
    <element name="Radio" class="RadioButton" action="pick" argument="ignored" actor="SlidingButton">
      <proxy shader="Sprite" color="$AccentDark" />
    </element>
    <element name="Scroll" class="ScrollWindow" internalLengthPt="500" direction="horizontal">
      <element name="Inner" class="Button" actor="SlidingButton">
        <element name="Deeper" class="Static" />
      </element>
      <element name="Second" class="Static" />
    </element>
    <element name="ScrollNoDrag" class="ScrollWindowNoDrag" internalLengthPt="abc" direction="diagonal" />
    <element name="Drag" class="Draggable" action="move" argument="x" />
    <element name="Window" class="DraggableWindow" action="win" argument="w" />
    <element name="Histo" class="Histogram"><proxy shader="Histogram" /></element>
    <element name="Mesh" class="TriangleMesh"><proxy shader="Sprite" color="1,1,1,1" /></element>
    <element name="Slide" class="Slider" min="0" max="4"><proxy shader="Sprite" /></element>
    <element name="Seek" class="SeekBar" />
    <element name="Lowercase" class="static"><proxy shader="Sprite" /></element>
    <other name="NotAnElement" class="Static" />
  </body>
</anyRoot>
)XML";

// What the loader should build, from xml.etree and the C library's atoi:
// the element nodes in pre-order with the C++ class, the constraints, the
// proxy (mesh, material, colour made linear, uv pairs, radius) and the
// attributes of the class.
const char* const kLoadedTreeExpected = R"PY(
import ctypes, json, sys
import xml.etree.ElementTree as ET
libc = ctypes.CDLL(None)
atoi = lambda s: libc.atoi(s.encode()) & 0xFF

colours = {c.get('name'): c.get('value') for c in ET.parse(sys.argv[2]).getroot() if c.tag == 'color'}
CLASSES = {'Static': 'GUIElement', 'Label': 'GUILabel', 'Button': 'GUIButton',
           'DraggableWindow': 'GUIDraggableWindow', 'Timeline': 'GUITimeline', 'CheckBox': 'GUICheckBox',
           'RadioButton': 'GUIRadioButton', 'ScrollWindow': 'GUIScrollWindow',
           'ScrollWindowNoDrag': 'GUIScrollWindow', 'Draggable': 'GUIDraggable', 'Histogram': 'GUIHistogram',
           'TriangleMesh': 'GUITriangleMesh'}
for slider in ['Slider', 'ScrubbingSlider', 'DoubleSlider', 'DoubleScrubbingSlider', 'MultiSlider',
               'MultiScrubbingSlider', 'SeekBar']:
    CLASSES[slider] = 'GUI' + slider
KINDS = [('left.', 1), ('right.', 2), ('width.', 3), ('top.', 4), ('bottom.', 5), ('height.', 6),
         ('constAspect.', 7), ('cleft.', 8), ('cright.', 9), ('cbottom.', 10), ('ctop.', 11)]
UNITS = {'abs': 0, 'rel': 1, 'pt': 2}
ALIGN = {'TOP': 1, 'BOTTOM': 2, 'VCENTER': 4, 'LEFT': 8, 'RIGHT': 16, 'HCENTER': 32}

def number(text):
    try:
        return float(text)
    except ValueError:
        return 0.0

def split(text):
    parts = text.split(',') if text else []
    if parts and parts[-1] == '':
        parts.pop()
    return parts

def constraint(name, value):
    for prefix, kind in KINDS:
        if name.startswith(prefix):
            unit = 0 if kind == 7 else UNITS.get(name[len(prefix):], 0)
            return [kind, unit, number(value)]
    return [0, 0, number(value)]

def element(node, out):
    cls = node.get('class', '')
    known = cls in CLASSES
    e = {'name': node.get('name', ''), 'class': CLASSES.get(cls, 'GUIElement')}
    position = node.find('position')
    e['constraints'] = [constraint(k, v) for k, v in position.attrib.items()] if position is not None else []
    proxy = node.find('proxy')
    drawn = known and cls not in ('Label', 'TriangleMesh')
    e['mesh'] = proxy is not None and drawn
    e['material'] = proxy is not None and drawn
    colour, uv0, uvt, radius = None, [0, 0], [1, 1], 0.0
    if proxy is not None and drawn:
        text = proxy.get('color', '')
        if text.startswith('$'):
            text = colours.get(text[1:], '')
        parts = split(text)
        if len(parts) == 4:
            c = [atoi(p) / 255.0 for p in parts]
            colour = [c[0] ** 2.2, c[1] ** 2.2, c[2] ** 2.2, c[3]]
        if len(split(proxy.get('uv0', '0,0'))) == 2:
            uv0 = [atoi(p) for p in split(proxy.get('uv0', '0,0'))]
        if len(split(proxy.get('uvt', '1,1'))) == 2:
            uvt = [atoi(p) for p in split(proxy.get('uvt', '1,1'))]
        if proxy.get('radius'):
            radius = number(proxy.get('radius'))
    e['colour'], e['uv0'], e['uvt'], e['radius'] = colour, uv0, uvt, radius
    if cls == 'Label':
        align = ALIGN.get(node.get('align0', ''), 18)
        e['text'] = node.get('text', '')
        e['align'] = align + ALIGN.get(node.get('align1', ''), 0)
        e['font'] = node.get('font', '')
    if cls in ('Button', 'CheckBox', 'DraggableWindow', 'Draggable'):
        e['action'] = node.get('action', '')
        e['argument'] = '' if cls == 'Draggable' else node.get('argument', '')
    if cls == 'RadioButton':
        e['action'] = node.get('action', '')
    if cls == 'CheckBox':
        e['checked'] = node.get('checked', '')[:1] in ('1', 't', 'T', 'y', 'Y') and node.get('checked', '') != ''
    if cls == 'Timeline':
        e['duration'] = int(number(node.get('seconds', '10')) * 1000)
        widths = [c[2] for c in e['constraints'] if c[0] == 3]
        e['width'] = widths[0] if widths else 0.0
    if cls in ('ScrollWindow', 'ScrollWindowNoDrag'):
        e['length'] = number(node.get('internalLengthPt', '0'))
        e['vertical'] = node.get('direction') != 'horizontal'
        e['noDrag'] = cls == 'ScrollWindowNoDrag'
    e['actor'] = node.get('actor', '') == 'SlidingButton' and cls != 'RadioButton'
    e['children'] = len(node.findall('element'))
    out.append(e)
    for child in node.findall('element'):
        element(child, out)

root = ET.parse(sys.argv[1]).getroot()
out = []
element(root.find('body'), out)
out[0]['constraints'] += [[4, 0, 0.0], [1, 0, 0.0], [2, 0, 0.0], [5, 0, 0.0]]
print(json.dumps(out))
)PY";

// Names the exact dynamic type: typeid on a reference to a polymorphic class looks at the object
// behind it. A chain of dynamic_casts would also accept a derived class for its base, so a wrong
// class built by the loader could pass.
std::string ClassName(const GUIElement& element)
{
    // Built once, on the first call. Its names are the values of CLASSES in the python script, so
    // a new class needs an entry in both.
    static const std::map<std::type_index, std::string> names = {
        {typeid(GUIElement), "GUIElement"},
        {typeid(GUILabel), "GUILabel"},
        {typeid(GUIButton), "GUIButton"},
        {typeid(GUIDraggableWindow), "GUIDraggableWindow"},
        {typeid(GUITimeline), "GUITimeline"},
        {typeid(GUICheckBox), "GUICheckBox"},
        {typeid(GUIRadioButton), "GUIRadioButton"},
        {typeid(GUIScrollWindow), "GUIScrollWindow"},
        {typeid(GUIDraggable), "GUIDraggable"},
        {typeid(GUIHistogram), "GUIHistogram"},
        {typeid(GUITriangleMesh), "GUITriangleMesh"},
        {typeid(GUISlider), "GUISlider"},
        {typeid(GUIScrubbingSlider), "GUIScrubbingSlider"},
        {typeid(GUISeekBar), "GUISeekBar"},
        {typeid(GUIDoubleSlider), "GUIDoubleSlider"},
        {typeid(GUIDoubleScrubbingSlider), "GUIDoubleScrubbingSlider"},
        {typeid(GUIMultiSlider), "GUIMultiSlider"},
        {typeid(GUIMultiScrubbingSlider), "GUIMultiScrubbingSlider"},
    };
    // A class that is not listed comes back as unknown, which matches no name the script produces,
    // so the comparison fails with a readable message instead of throwing.
    const auto found = names.find(typeid(element));
    return found == names.end() ? "unknown" : found->second;
}

// Parent first, then the children in order, which is also how the script's element function fills
// its list. That makes position i in both lists the same element. The pointers are borrowed and
// valid as long as the tree lives.
void PreOrder(GUIElement* element, std::vector<GUIElement*>& out)
{
    out.push_back(element);
    for (const std::unique_ptr<GUIElement>& child : element->GetChildren())
        PreOrder(child.get(), out);
}

// Compares one built element with python's description.
void ExpectElement(GUIElement* element, const Json::Value& want)
{
    // want is const, so a key the script leaves out reads as a null value without being added: it
    // turns into an empty string, 0 or false in the comparisons below.
    const std::string name = want["name"].asString();
    SCOPED_TRACE(name);
    EXPECT_EQ(element->GetName(), name);
    EXPECT_EQ(ClassName(*element), want["class"].asString());
    EXPECT_EQ(element->GetChildren().size(), want["children"].asUInt());
    const std::vector<GUIConstraint>& constraints = element->GetConstraints();
    // The loop indexes both lists, so different lengths end this function here. An ASSERT returns
    // from the helper alone; the caller goes on with the next element.
    ASSERT_EQ(constraints.size(), want["constraints"].size());
    for (Json::ArrayIndex i = 0; i < want["constraints"].size(); ++i)
    {
        EXPECT_EQ(constraints[i].kind, want["constraints"][i][0].asInt()) << i;
        EXPECT_EQ(constraints[i].unit, want["constraints"][i][1].asInt()) << i;
        EXPECT_FLOAT_EQ(constraints[i].value, want["constraints"][i][2].asFloat()) << i;
    }
    QX::RenderProxy& proxy = element->GetRenderProxy();
    EXPECT_EQ(proxy.GetMesh() != nullptr, want["mesh"].asBool());
    EXPECT_EQ(proxy.GetMaterial() != nullptr, want["material"].asBool());
    const glm::vec4 colour = proxy.GetColor();
    // The script gives null where no colour applies: no drawn proxy, or a text that does not split
    // into four parts, such as 1,2,3. The proxy then keeps opaque white. Four parts are red, green
    // and blue made linear, and alpha as it stands.
    const glm::vec4 wantColour = want["colour"].isNull()
                                     ? glm::vec4(1.0f)
                                     : glm::vec4(want["colour"][0].asFloat(), want["colour"][1].asFloat(),
                                                 want["colour"][2].asFloat(), want["colour"][3].asFloat());
    // A tolerance, since python computes the power 2.2 in double while the proxy holds floats.
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(colour[i], wantColour[i], 1e-5f) << "colour " << i;
    // Compared exactly: the pairs are read as whole numbers from 0 to 255, which float holds
    // without rounding.
    EXPECT_EQ(proxy.GetUVOffset(), glm::vec2(want["uv0"][0].asFloat(), want["uv0"][1].asFloat()));
    EXPECT_EQ(proxy.GetUVScale(), glm::vec2(want["uvt"][0].asFloat(), want["uvt"][1].asFloat()));
    EXPECT_FLOAT_EQ(proxy.GetRadius(), want["radius"].asFloat());
    // A radio button is expected to ignore the actor attribute: Radio asks for SlidingButton in
    // the fixture and must come out without it. Even then the element has some actor, as the next
    // check demands.
    EXPECT_EQ(dynamic_cast<SlidingButton*>(element->GetActor()) != nullptr, want["actor"].asBool());
    EXPECT_NE(element->GetActor(), nullptr);

    if (auto* label = dynamic_cast<GUILabel*>(element))
    {
        EXPECT_EQ(label->m_text, want["text"].asString());
        EXPECT_EQ(label->m_alignment, want["align"].asInt());
        // The style is stored as an index, so the expected name goes through the same lookup of
        // the text engine before the two are compared.
        EXPECT_EQ(label->m_fontStyle, TextEngine::GetInstance()->GetFontStyleIndex(want["font"].asString()));
        EXPECT_TRUE(label->m_codePage);
    }
    if (auto* button = dynamic_cast<GUIButton*>(element))
    {
        EXPECT_EQ(button->GetAction(), want["action"].asString());
        EXPECT_EQ(button->GetArgument(), want["argument"].asString());
    }
    if (auto* box = dynamic_cast<GUICheckBox*>(element))
    {
        EXPECT_EQ(box->IsChecked(), want["checked"].asBool());
    }
    if (auto* radio = dynamic_cast<GUIRadioButton*>(element))
    {
        EXPECT_EQ(radio->GetAction(), want["action"].asString());
    }
    if (auto* timeline = dynamic_cast<GUITimeline*>(element))
    {
        EXPECT_EQ(timeline->GetDuration(), want["duration"].asInt());
        // The value of the first width constraint, whatever its unit: Tl has width.abs 3 and later
        // width.pt 9, and 3 is expected. Without a width it is 0.
        EXPECT_FLOAT_EQ(timeline->GetWidth(), want["width"].asFloat());
    }
    if (auto* window = dynamic_cast<GUIScrollWindow*>(element))
    {
        // Text that is no number reads as 0, as for internalLengthPt abc, and a direction other
        // than horizontal means vertical. ScrollWindow and ScrollWindowNoDrag build the same class
        // and differ in the flag.
        EXPECT_FLOAT_EQ(window->GetInternalLength(), want["length"].asFloat());
        EXPECT_EQ(window->IsVertical(), want["vertical"].asBool());
        EXPECT_EQ(window->IsNoDrag(), want["noDrag"].asBool());
    }
}

// The start of the text that follows a logged error. It ends at the word line and leaves the
// number after it open, so the loader's code can shift without breaking the tests.
const std::string kLocation = "File:sources/qxframework/qxgui/qxguiloader\nline:";
} // namespace

TEST(GUILoader, TreesAreWhatXmlEtreeReads)
{
    const std::string menus =
        GuiTest::UseGuiFiles("loader", {{"_ColorVariables.xml", kColours}, {"Everything.xml", kEverything}});
    OrvTest::LogCapture log;
    std::unique_ptr<GUIElement> root = GuiTest::Load("Everything.xml");
    ASSERT_NE(root, nullptr);
    EXPECT_NE(log.Text().find("I: GUILoader::LoadDOC Reading GUI xml file: Everything.xml\n"), std::string::npos)
        << log.Text();
    EXPECT_EQ(log.Text().find("E: "), std::string::npos) << log.Text();

    // The script takes the GUI file first and the colours second. Its exit code is checked before
    // the output is parsed, so a python failure shows its own message and not a JSON error.
    const OrvTest::ProcessResult expected =
        OrvTest::RunPython(kLoadedTreeExpected, {menus + "/Everything.xml", menus + "/_ColorVariables.xml"});
    ASSERT_EQ(expected.exitCode, 0) << expected.output;
    Json::Value want;
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    ASSERT_TRUE(reader->parse(expected.output.data(), expected.output.data() + expected.output.size(), &want,
                              &errors))
        << errors;

    // Entry 0 is the body. The script expects the body's own four constraints first and then top,
    // left, right and bottom with 0. As a later edge overrides an earlier one in the layout,
    // left.pt 10 loses to left 0, and with both horizontal edges set the width is ignored.
    std::vector<GUIElement*> built;
    PreOrder(root.get(), built);
    ASSERT_EQ(built.size(), want.size());
    for (Json::ArrayIndex i = 0; i < want.size(); ++i)
        ExpectElement(built[i], want[i]);

    // The cases spelled out: a variable's fraction is cut in a file but not
    // for code, 300 wraps to 44, the label alignments, the timeline's
    // milliseconds and the checked words.
    EXPECT_NEAR(root->FindElement("AccentRef")->GetRenderProxy().GetColor().r, std::pow(127.0f / 255.0f, 2.2f),
                1e-6f);
    // The colour asked for by code is not made linear either: 127.6 / 255 is about 0.5004, while
    // AccentRef above holds 127 / 255 to the power 2.2, about 0.216.
    EXPECT_NEAR(GUILoader::GetInstance()->GetColorVariable("Accent").r, 127.6f / 255.0f, 1e-6f);
    EXPECT_NEAR(root->FindElement("Wrap")->GetRenderProxy().GetColor().r, std::pow(44.0f / 255.0f, 2.2f), 1e-6f);
    // The uv parts are whole numbers too: 0.5 is cut to 0, so the offset 0.5,0.5 has no effect. A
    // pair needs exactly two parts, so the scale of ThreeParts stays at 1,1.
    EXPECT_EQ(root->FindElement("Wrap")->GetRenderProxy().GetUVOffset(), glm::vec2(0.0f));
    EXPECT_EQ(root->FindElement("Wrap")->GetRenderProxy().GetUVScale(), glm::vec2(2.0f, 3.0f));
    EXPECT_EQ(root->FindElement("ThreeParts")->GetRenderProxy().GetUVScale(), glm::vec2(1.0f));
    // HCENTER is 32 and VCENTER 4, which makes 36. An unknown or missing align0 counts as 18, and
    // an unknown align1 adds 0. The names are case-sensitive: center is not known, so Lower gets
    // 18 plus TOP, which is 1.
    EXPECT_EQ(dynamic_cast<GUILabel*>(root->FindElement("Centred"))->m_alignment, 36);
    EXPECT_EQ(dynamic_cast<GUILabel*>(root->FindElement("Default"))->m_alignment, 18);
    EXPECT_EQ(dynamic_cast<GUILabel*>(root->FindElement("Lower"))->m_alignment, 18 + 1);
    EXPECT_EQ(dynamic_cast<GUITimeline*>(root->FindElement("Tl"))->GetDuration(), 2500);
    EXPECT_EQ(dynamic_cast<GUITimeline*>(root->FindElement("TlDefault"))->GetDuration(), 10000);
    // The first character decides: 1, t, T, y or Y. That is why on counts as unchecked while the
    // words here count as checked.
    for (const char* name : {"Yes", "TrueBox", "One"})
        EXPECT_TRUE(dynamic_cast<GUICheckBox*>(root->FindElement(name))->IsChecked()) << name;
    for (const char* name : {"On", "Zero", "Empty", "Unset"})
        EXPECT_FALSE(dynamic_cast<GUICheckBox*>(root->FindElement(name))->IsChecked()) << name;
    // Children with a tag other than element are skipped, even with a name and a class.
    EXPECT_EQ(root->FindElement("NotAnElement"), nullptr);
}

TEST(GUILoader, WholeNumbersReadAsTheCLibraryReadsThem)
{
    // Leading white space and one sign are accepted, reading stops at the first character that is
    // no digit, and text without digits gives 0: 12abc is 12, 0x1F is 0, 077 is decimal 77, +-4 is
    // 0. The result is the low byte of the number, so -3 becomes 253 and 999 becomes 999 - 768 =
    // 231.
    const std::vector<std::string> texts = {"0",     "12",   " 12",  "\t\n\v\f\r 9", "+7",    "-3",  "-1",
                                            "255",   "256",  "300",  "0.5",          "12abc", "abc", "",
                                            "  -0",  "+-4",  "- 4",  "2147483647",   "-2147483648",
                                            "1e3",   "0x1F", "077",  "999"};
    // In python the mask 0xFF yields 0 to 255 for negative numbers too, the same as taking the low
    // eight bits of a two's complement int.
    const std::string script = "import ctypes, sys\nlibc = ctypes.CDLL(None)\n"
                               "for t in sys.argv[1:]:\n    print(libc.atoi(t.encode()) & 0xFF)\n";
    const OrvTest::ProcessResult expected = OrvTest::RunPython(script, texts);
    ASSERT_EQ(expected.exitCode, 0) << expected.output;
    const std::vector<std::string> lines = OrvTest::SplitLines(expected.output);
    ASSERT_EQ(lines.size(), texts.size()) << expected.output;
    for (size_t i = 0; i < texts.size(); ++i)
        EXPECT_EQ(GUILoader::ReadByte(texts[i]), std::stoi(lines[i])) << "'" << texts[i] << "'";

    // Beyond the 32-bit range the value saturates before its low bits are
    // taken: no overflow.
    EXPECT_EQ(GUILoader::ReadByte("99999999999999999999999"), 255);
    // The lower limit -2147483648 has a low byte of 0, the upper limit 2147483647 one of 255. The
    // next check tells saturating from wrapping: a wrapped 2147483648 would end in 0. These texts
    // are not given to atoi, whose result is undefined out of range.
    EXPECT_EQ(GUILoader::ReadByte("-99999999999999999999999"), 0);
    EXPECT_EQ(GUILoader::ReadByte("2147483648"), 255);

    // Fractions of a millisecond are cut towards zero: -0.0015 seconds are -1.5 milliseconds and
    // become -1.
    EXPECT_EQ(GUILoader::SecondsToMilliseconds(2.5f), 2500);
    EXPECT_EQ(GUILoader::SecondsToMilliseconds(-0.0015f), -1);
    // Converting a float beyond the int range, or a NaN, straight to int is undefined in C++. Such
    // values have to be caught first and come out as the nearest limit or as 0.
    EXPECT_EQ(GUILoader::SecondsToMilliseconds(1e30f), 2147483647);
    EXPECT_EQ(GUILoader::SecondsToMilliseconds(-1e30f), -2147483647 - 1);
    EXPECT_EQ(GUILoader::SecondsToMilliseconds(std::nanf("")), 0);
}

TEST(GUILoader, SplitStringReadsLikeLinesOfAStream)
{
    // A separator ends a part, so one at the end adds no empty part, while an empty part in front
    // of a separator counts. This is what makes the colour 1,2,3,4, valid with four parts. Spaces
    // stay in the parts; the number reader skips the leading ones.
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"", {}},
        {"a", {"a"}},
        {"a,b", {"a", "b"}},
        {"a,b,", {"a", "b"}},
        {"a,,b", {"a", "", "b"}},
        {",", {""}},
        {",,", {"", ""}},
        {" 1 , 2 ", {" 1 ", " 2 "}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplitString(c.first, ','), c.second) << "'" << c.first << "'";
    EXPECT_EQ(SplitString("x;y", ';'), (std::vector<std::string>{"x", "y"}));
}

TEST(GUILoader, FailuresAreLoggedWithTheLoadersLocation)
{
    // The body is level0 and 300 elements are nested in it, 301 levels in all, beyond the limit of
    // 256. The lambda is called on the spot so that the finished text can be const.
    const std::string deep = [] {
        std::string text = "<gui><body name=\"level0\">";
        for (int i = 1; i <= 300; ++i)
            text += "<element name=\"level" + std::to_string(i) + "\">";
        for (int i = 1; i <= 300; ++i)
            text += "</element>";
        return text + "</body></gui>";
    }();
    // Cut right after a whole start tag: python's pull parser has seen the
    // same elements begin.
    const std::string whole = kEverything;
    // Must be the literal text of the Tl element in kEverything, as the cut is found by searching
    // for it. Editing that element there means editing this string too.
    const std::string cutAfter = "<element name=\"Tl\" class=\"Timeline\" seconds=\"2.5\">";
    const std::string truncated = whole.substr(0, whole.find(cutAfter) + cutAfter.size());
    const std::string menus = GuiTest::UseGuiFiles(
        "failures", {{"_ColorVariables.xml", kColours},
                     {"BodyRoot.xml", "<body name=\"x\"><element name=\"y\" /></body>"},
                     {"NoBody.xml", "<gui><element name=\"y\" /></gui>"},
                     {"Truncated.xml", truncated},
                     {"Unknown.xml", "<gui><body><element name=\"e\" class=\"Static\">"
                                     "<proxy color=\"$Nowhere\" /></element></body></gui>"},
                     {"Deep.xml", deep}});
    OrvTest::LogCapture log;
    // Checks that the line was logged and that the loader's location follows it directly, then
    // empties the log so that the next check cannot match an old message. A failed ASSERT leaves
    // just this lambda; the test goes on.
    const auto expectLine = [&](const std::string& line) {
        const std::string text = log.Text();
        const size_t at = text.find(line + "\n");
        ASSERT_NE(at, std::string::npos) << text;
        EXPECT_EQ(text.compare(at + line.size() + 1, kLocation.size(), kLocation), 0) << text;
        log.Clear();
    };

    // The body must be a child of the document's root. Here it is the root itself, which counts as
    // no body and gives the same message as a file without one.
    EXPECT_EQ(GuiTest::Load("BodyRoot.xml"), nullptr);
    expectLine("E: No root node in document!");
    EXPECT_EQ(GuiTest::Load("NoBody.xml"), nullptr);
    expectLine("E: No root node in document!");
    EXPECT_EQ(GuiTest::Load("Nope.xml"), nullptr);
    expectLine("E: Missing file: Nope.xml");

    std::unique_ptr<GUIElement> unknown = GuiTest::Load("Unknown.xml");
    ASSERT_NE(unknown, nullptr);
    expectLine("E: Unknown color variable Nowhere found while parsing GUI XML.");
    // An unknown variable is no reason to refuse the file: the tree is built and the element keeps
    // the white a proxy starts with.
    EXPECT_EQ(unknown->FindElement("e")->GetRenderProxy().GetColor(), glm::vec4(1.0f));

    // A damaged file: the fault and its offset are logged, and what was read
    // before it is used.
    std::unique_ptr<GUIElement> partial = GuiTest::Load("Truncated.xml");
    ASSERT_NE(partial, nullptr);
    const std::string text = log.Text();
    const size_t lineAt = text.find("E: GUI xml file Truncated.xml: ");
    ASSERT_NE(lineAt, std::string::npos) << text;
    const std::string line = text.substr(lineAt, text.find('\n', lineAt) - lineAt);
    const size_t offsetAt = line.find(" at offset ");
    ASSERT_NE(offsetAt, std::string::npos) << text;
    // 11 is the length of the searched text with its spaces, so the number starts right behind it.
    // The exact offset is left open, as it depends on where the parser notices the fault; it must
    // lie within the file.
    const long offset = std::stol(line.substr(offsetAt + 11));
    EXPECT_GT(offset, 0);
    EXPECT_LE(offset, static_cast<long>(truncated.size()));
    expectLine(line);
    // A pull parser reports start tags while it is fed and is not closed here, so the missing end
    // tags raise no error. Elements with other tags are filtered out, as the loader does not build
    // them.
    const OrvTest::ProcessResult begun = OrvTest::RunPython(
        "import sys\nimport xml.etree.ElementTree as ET\np = ET.XMLPullParser(['start'])\n"
        "p.feed(open(sys.argv[1], encoding='utf-8').read())\n"
        "print(' '.join(e.get('name') for _, e in p.read_events() if e.tag in ('body', 'element')))\n",
        {menus + "/Truncated.xml"});
    ASSERT_EQ(begun.exitCode, 0) << begun.output;
    std::vector<GUIElement*> built;
    PreOrder(partial.get(), built);
    std::string names;
    // Joined with single spaces as in the script; the newline that python's print appends is added
    // in the comparison.
    for (GUIElement* element : built)
        names += (names.empty() ? "" : " ") + element->GetName();
    EXPECT_EQ(names + "\n", begun.output);
    EXPECT_NE(partial->FindElement("Tl"), nullptr);

    // Nesting beyond the limit is refused with one line, not a stack
    // overflow: the tree stops at the limit.
    std::unique_ptr<GUIElement> deepTree = GuiTest::Load("Deep.xml");
    ASSERT_NE(deepTree, nullptr);
    expectLine("E: GUI xml file Deep.xml nests elements deeper than 256; the deeper ones are left out.");
    int depth = 1;
    for (GUIElement* at = deepTree.get(); !at->GetChildren().empty(); at = at->GetChildren()[0].get())
        ++depth;
    EXPECT_EQ(depth, GUILoader::kMaxDepth);
    // level0 is at depth 1, so level255 is at depth 256, the last one kept.
    EXPECT_NE(deepTree->FindElement("level255"), nullptr);
    EXPECT_EQ(deepTree->FindElement("level256"), nullptr);
}

TEST(GUILoader, ShippedGuiFilesAreWellFormedAndLoad)
{
    // The shell expands *.xml, and the redirection puts xmllint's messages, which go to stderr,
    // into the output for the failure text.
    const OrvTest::ProcessResult lint =
        OrvTest::RunCommand("xmllint --noout " + std::string(ORV_RESOURCES_SOURCE) + "/Menus/*.xml 2>&1");
    EXPECT_EQ(lint.exitCode, 0) << lint.output;

    // The loader is a single shared object, so its settings last beyond a test. The search path,
    // the switch for GPU objects and the base directory are set here so that this test does not
    // depend on the ones before it.
    QX::FileSystem::AddResourcesSearchPath(ORV_RESOURCES_SOURCE);
    GUILoader::GetInstance()->SetCreateGPUObjects(false);
    OrvTest::LogCapture log;
    GUILoader::GetInstance()->SetBaseDirectory("Menus/");
    std::unique_ptr<GUIElement> item = GuiTest::Load("CheckBoxTemplate.xml");
    ASSERT_NE(item, nullptr);
    ASSERT_FALSE(item->GetChildren().empty());
    // The template's root has the item as its first child; the box and its label are searched for
    // inside that child.
    GUIElement* first = item->GetChildren()[0].get();
    EXPECT_NE(dynamic_cast<GUICheckBox*>(first->FindElement("CheckBox")), nullptr);
    GUILabel* label = dynamic_cast<GUILabel*>(first->FindElement("CheckBoxLabel"));
    ASSERT_NE(label, nullptr);
    // The label needs at least one constraint of each of the two kinds, whatever the unit or
    // value.
    bool left = false, top = false;
    for (const GUIConstraint& constraint : label->GetConstraints())
    {
        left = left || constraint.kind == GUI_CONSTRAINT_LEFT;
        top = top || constraint.kind == GUI_CONSTRAINT_TOP;
    }
    EXPECT_TRUE(left && top);

    // The label template: the text and the two anchor circles.
    std::unique_ptr<GUIElement> labelTemplate = GuiTest::Load("labelTemplate.xml");
    ASSERT_NE(labelTemplate, nullptr);
    EXPECT_NE(dynamic_cast<GUILabel*>(labelTemplate->FindElement("Text")), nullptr);
    EXPECT_NE(labelTemplate->FindElement("InnerCircle"), nullptr);
    EXPECT_NE(labelTemplate->FindElement("OuterCircle"), nullptr);
    EXPECT_EQ(log.Text().find("E: "), std::string::npos) << log.Text();
}
