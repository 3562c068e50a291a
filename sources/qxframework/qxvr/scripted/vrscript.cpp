/*
 * Turns the text of a headset script into a list of Step values, one per non-blank line, or into
 * an error text. ReadFile loads the bytes and hands them to Parse, which cuts them into lines,
 * runs the JSON parser on a line and passes the result to ReadStep. ReadStep shares the object out
 * to one reader per section, and these check keys, types and ranges before they store a value. A
 * bad value anywhere below throws a Refusal, which Parse catches and turns into "line N: reason".
 * Keys left out keep the defaults of the step structures, so a step describes changes, not a full
 * state.
 */
#include "qxframework/qxvr/scripted/vrscript.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>

#include <json/json.h>

namespace VRScript
{
namespace
{
// A refusal of the line being read.
struct Refusal
{
    // Ends up behind "line N: " in Parse's error, so it is worded to follow that prefix.
    std::string reason;
};

// Never returns, so code after a failed check can rely on the check having held. The throw unwinds
// through the readers to Parse, and the half-filled Step is dropped on the way.
[[noreturn]] void Refuse(const std::string& reason)
{
    throw Refusal{reason};
}

std::string Quoted(const std::string& key)
{
    return "\"" + key + "\"";
}

// Refuses an object that holds a key outside the allowed list, so a misspelt key is reported
// instead of being ignored. The value must already be known to be an object. The text in where is
// appended as it stands and brings its own leading space; ReadStep passes none for the top level.
void CheckKeys(const Json::Value& object, std::initializer_list<const char*> allowed, const std::string& where)
{
    for (const std::string& key : object.getMemberNames())
    {
        bool known = false;
        for (const char* name : allowed)
            known = known || key == name;
        if (!known)
            Refuse("unknown key " + Quoted(key) + where);
    }
}

// Hands back the reference it was given, so a check and a lookup fit in one expression. The result
// lives as long as the caller's value does.
const Json::Value& Object(const Json::Value& value, const std::string& key)
{
    if (!value.isObject())
        Refuse(Quoted(key) + " must be an object");
    return value;
}

float Number(const Json::Value& value, const std::string& key)
{
    // The separate bool test keeps true and false from passing as 1 and 0.
    if (!value.isNumeric() || value.isBool())
        Refuse(Quoted(key) + " needs numbers");
    const float number = static_cast<float>(value.asDouble());
    // Tested after the narrowing to float: 1e39 is finite as a double but too large for a float,
    // and is refused here.
    if (!std::isfinite(number))
        Refuse(Quoted(key) + " needs finite numbers");
    return number;
}

bool Flag(const Json::Value& value, const std::string& key)
{
    if (!value.isBool())
        Refuse(Quoted(key) + " must be true or false");
    return value.asBool();
}

// Accepts whole numbers within low..high, both ends included. A number written as 5.0 counts as
// whole, 5.5 does not. The result is cast to int, so callers must pass bounds that fit one.
int Integer(const Json::Value& value, const std::string& key, int64_t low, int64_t high)
{
    if (!value.isIntegral() || value.isBool())
        Refuse(Quoted(key) + " must be a whole number");
    // A whole number too large for int64_t is replaced by high + 1, so the range check below
    // refuses it and asInt64 is not called on it. This needs high to be below the largest int64_t.
    const int64_t number = value.isInt64() ? value.asInt64() : high + 1;
    if (number < low || number > high)
        Refuse(Quoted(key) + " must lie in " + std::to_string(low) + ".." + std::to_string(high));
    return static_cast<int>(number);
}

std::string Text(const Json::Value& value, const std::string& key)
{
    if (!value.isString())
        Refuse(Quoted(key) + " must be a text");
    return value.asString();
}

// Returns exactly count finite floats or refuses, which is why callers index the result without
// looking at its size.
std::vector<float> Numbers(const Json::Value& value, const std::string& key, Json::ArrayIndex count)
{
    if (!value.isArray() || value.size() != count)
        Refuse(Quoted(key) + " needs " + std::to_string(count) + " numbers");
    std::vector<float> numbers;
    for (const Json::Value& item : value)
        numbers.push_back(Number(item, key));
    return numbers;
}

// Fills in the parts of a pose that are written and raises their has flags; the other part keeps
// its default and a lowered flag. The caller must have checked that the value is an object.
void ReadPose(const Json::Value& object, Pose& pose)
{
    if (object.isMember("position"))
    {
        const std::vector<float> p = Numbers(object["position"], "position", 3);
        pose.hasPosition = true;
        pose.position = glm::vec3(p[0], p[1], p[2]);
    }
    if (object.isMember("orientation"))
    {
        const std::vector<float> q = Numbers(object["orientation"], "orientation", 4);
        // The script's order is w, x, y, z, which is also the order of this constructor's
        // arguments.
        const glm::quat orientation(q[0], q[1], q[2], q[3]);
        const float length = glm::length(orientation);
        // Guards the division below. The negated comparison refuses a NaN along with lengths near
        // zero, and the second test catches components so large that the length overflows.
        if (!(length > 1e-6f) || !std::isfinite(length))
            Refuse("\"orientation\" must not be all zero");
        pose.hasOrientation = true;
        // Scripts may give any usable length: [2, 0, 0, 0] has length 2 and is stored as [1, 0, 0,
        // 0].
        pose.orientation = orientation / length;
    }
}

// Builds a bit mask from a list that may mix names and numeric codes. ["trigger", 2] gives 1 << 4
// | 1 << 2 = 20. Repeats set the same bit again and do no harm, and an empty list gives 0, the
// same as leaving the key out.
int Buttons(const Json::Value& value, const std::string& key)
{
    if (!value.isArray())
        Refuse(Quoted(key) + " must be a list of buttons");
    int mask = 0;
    for (const Json::Value& item : value)
    {
        int code = -1;
        if (item.isString())
        {
            code = ButtonCode(item.asString());
            if (code < 0)
                Refuse("unknown button " + Quoted(item.asString()));
        }
        else
            code = Integer(item, key, 0, k_buttonCount - 1);
        mask |= 1 << code;
    }
    return mask;
}

// Reads an object such as {"2": [0.5, -1]} and appends one move per key. Hands and OpenVR states
// share this format.
void ReadAxes(const Json::Value& value, std::vector<AxisMove>& axes)
{
    Object(value, "axes");
    for (const std::string& key : value.getMemberNames())
    {
        // The key must be a single digit, so the subtraction below yields 0..9. "10" is refused
        // here, while "7" passes and is refused by the k_axisCount check.
        if (key.size() != 1 || key[0] < '0' || key[0] > '9')
            Refuse("axis " + Quoted(key) + " is not an axis number");
        const int axis = key[0] - '0';
        if (axis >= k_axisCount)
            Refuse("axis " + key + " outside 0-" + std::to_string(k_axisCount - 1));
        const std::vector<float> xy = Numbers(value[key], "axes", 2);
        if (std::fabs(xy[0]) > 1.0f || std::fabs(xy[1]) > 1.0f)
            Refuse("axis " + key + " values must lie in -1..1");
        axes.push_back(AxisMove{axis, glm::vec2(xy[0], xy[1])});
    }
}

// Reads the changes to one hand. The key is "left" or "right" and serves the messages alone; the
// caller picks the matching HandStep.
void ReadHand(const Json::Value& value, const std::string& key, HandStep& hand)
{
    Object(value, key);
    CheckKeys(value, {"present", "position", "orientation", "touch", "untouch", "press", "release", "axes"},
              " in " + Quoted(key));
    if (value.isMember("present"))
    {
        hand.present = Flag(value["present"], "present") ? 1 : 0;
        // size() counts the object's members, so more than one means something stands beside
        // "present": false.
        if (hand.present == 0 && value.size() > 1)
            Refuse("a dropped hand takes no other key");
    }
    ReadPose(value, hand.pose);
    // Pairs a key with the mask it fills, so the loop below treats the four lists alike.
    const std::pair<const char*, int*> lists[] = {
        {"touch", &hand.touch}, {"untouch", &hand.untouch}, {"press", &hand.press}, {"release", &hand.release}};
    for (const auto& list : lists)
        if (value.isMember(list.first))
            *list.second = Buttons(value[list.first], list.first);
    // Opposite changes to one button in the same step would have no defined order. The test works
    // on codes, not names: touching "stick" and untouching "touchpad" is refused too, since both
    // are code 3. Touch and press are not compared with each other.
    if (hand.touch & hand.untouch)
        Refuse("a button both touched and untouched");
    if (hand.press & hand.release)
        Refuse("a button both pressed and released");
    if (value.isMember("axes"))
        ReadAxes(value["axes"], hand.axes);
}

// Copies the written keys into the step. The fields start with marks for "unchanged", such as -1
// for a switch, and the accepted ranges exclude those marks, so a script cannot write one by
// accident.
void ReadDevice(const Json::Value& value, DeviceStep& device)
{
    Object(value, "device");
    CheckKeys(value,
              {"hardwareType", "aButton", "mounted", "primaryModel", "secondaryModel", "eyeSize", "tangents",
               "separation"},
              " in \"device\"");
    if (value.isMember("hardwareType"))
        device.hardwareType = Integer(value["hardwareType"], "hardwareType", 0, 5);
    if (value.isMember("aButton"))
        device.aButton = Flag(value["aButton"], "aButton") ? 1 : 0;
    if (value.isMember("mounted"))
        device.mounted = Flag(value["mounted"], "mounted") ? 1 : 0;
    if (value.isMember("primaryModel"))
    {
        device.hasPrimaryModel = true;
        device.primaryModel = Text(value["primaryModel"], "primaryModel");
    }
    if (value.isMember("secondaryModel"))
    {
        device.hasSecondaryModel = true;
        device.secondaryModel = Text(value["secondaryModel"], "secondaryModel");
    }
    if (value.isMember("eyeSize"))
    {
        const Json::Value& size = value["eyeSize"];
        // Width and height come as a pair, so a step changes both or neither.
        if (!size.isArray() || size.size() != 2)
            Refuse("\"eyeSize\" needs a width and a height");
        device.eyeWidth = Integer(size[0], "eyeSize", 1, k_maxEyeSide);
        device.eyeHeight = Integer(size[1], "eyeSize", 1, k_maxEyeSide);
    }
    if (value.isMember("tangents"))
    {
        const std::vector<float> t = Numbers(value["tangents"], "tangents", 4);
        for (int i = 0; i < 4; ++i)
        {
            if (!(t[i] > 0.0f) || t[i] > 1000.0f)
                Refuse("\"tangents\" must lie above 0 and at most 1000");
            device.tangents[i] = t[i];
        }
        // Raised after all four values have passed, so the flag vouches for the whole array.
        device.hasTangents = true;
    }
    if (value.isMember("separation"))
    {
        device.separation = Number(value["separation"], "separation");
        // The lower bound also keeps a written value apart from the negative default that means
        // unchanged.
        if (device.separation < 0.0f || device.separation > 1.0f)
            Refuse("\"separation\" must lie in 0..1 metres");
    }
}

// Like Object, returns its argument by reference, so it can stand directly in a range-based for
// loop.
const Json::Value& List(const Json::Value& value, const std::string& key)
{
    if (!value.isArray())
        Refuse(Quoted(key) + " must be a list");
    return value;
}

// A mask of raw button ids 0-63.
uint64_t ButtonIds(const Json::Value& value, const std::string& key)
{
    uint64_t mask = 0;
    // The constant has to be 64 bits wide, as ids go up to 63. The list [0, 33] gives 0x200000001.
    for (const Json::Value& item : List(value, key))
        mask |= 1ull << Integer(item, key, 0, 63);
    return mask;
}

// Reads the "device" key that states and properties must carry. Here where is the bare name of the
// list and gets its quotes in the message, unlike the ready-made text CheckKeys takes.
int DeviceIndex(const Json::Value& object, const std::string& where)
{
    if (!object.isMember("device"))
        Refuse("\"device\" missing in " + Quoted(where));
    return Integer(object["device"], "device", 0, k_openVRDeviceCount - 1);
}

// Sets has in both cases, overwriting what it held. The flag is needed because the returned text
// alone cannot tell a missing key from a text that is written but empty.
std::string OptionalText(const Json::Value& object, const char* key, bool& has)
{
    has = object.isMember(key);
    return has ? Text(object[key], key) : std::string();
}

// Appends the entries in script order. Two entries with the same index are both kept; nothing here
// merges them.
void ReadOpenVRDevices(const Json::Value& value, std::vector<OpenVRDeviceEntry>& devices)
{
    for (const Json::Value& item : List(value, "devices"))
    {
        Object(item, "devices");
        CheckKeys(item, {"index", "class", "model", "manufacturer", "renderModel", "connected"}, " in \"devices\"");
        if (!item.isMember("index"))
            Refuse("\"index\" missing in \"devices\"");
        OpenVRDeviceEntry entry;
        entry.index = Integer(item["index"], "index", 0, k_openVRDeviceCount - 1);
        if (item.isMember("class"))
            entry.deviceClass = Integer(item["class"], "class", 0, 6);
        entry.model = OptionalText(item, "model", entry.hasModel);
        entry.manufacturer = OptionalText(item, "manufacturer", entry.hasManufacturer);
        entry.renderModel = OptionalText(item, "renderModel", entry.hasRenderModel);
        if (item.isMember("connected"))
            entry.connected = Flag(item["connected"], "connected") ? 1 : 0;
        devices.push_back(entry);
    }
}

// Reads values per eye into one flat block, left eye first. The block must hold 2 * count floats
// and has two flags. An eye that is left out keeps its numbers and its flag.
void ReadPerEye(const Json::Value& value, const std::string& key, Json::ArrayIndex count, bool has[2],
                float* numbers)
{
    Object(value, key);
    CheckKeys(value, {"left", "right"}, " in " + Quoted(key));
    const char* eyes[] = {"left", "right"};
    for (int eye = 0; eye < 2; ++eye)
    {
        if (!value.isMember(eyes[eye]))
            continue;
        const std::vector<float> read = Numbers(value[eyes[eye]], key, count);
        // With a count of 12 the left eye fills floats 0..11 and the right eye 12..23. Numbers has
        // already enforced the exact count, so one eye cannot run into the other's part.
        std::copy(read.begin(), read.end(), numbers + eye * count);
        has[eye] = true;
    }
}

// Fills the OpenVR part of a step from raw ids and numbers. Events, states and properties are
// appended in the order in which the script lists them.
void ReadOpenVR(const Json::Value& value, OpenVRStep& step)
{
    Object(value, "openvr");
    CheckKeys(value,
              {"devices", "roles", "events", "states", "properties", "trackingSpace", "eyeToHead", "projection",
               "refuseVersion", "noCompositor"},
              " in \"openvr\"");
    if (value.isMember("devices"))
        ReadOpenVRDevices(value["devices"], step.devices);
    if (value.isMember("roles"))
    {
        const Json::Value& roles = Object(value["roles"], "roles");
        CheckKeys(roles, {"left", "right"}, " in \"roles\"");
        // -1 is allowed and means that no device has the role. The default -2 lies outside the
        // range, so it still marks a role the script did not mention.
        if (roles.isMember("left"))
            step.roles[HAND_LEFT] = Integer(roles["left"], "roles", -1, k_openVRDeviceCount - 1);
        if (roles.isMember("right"))
            step.roles[HAND_RIGHT] = Integer(roles["right"], "roles", -1, k_openVRDeviceCount - 1);
    }
    if (value.isMember("events"))
        for (const Json::Value& item : List(value["events"], "events"))
        {
            Object(item, "events");
            CheckKeys(item, {"type", "device", "button"}, " in \"events\"");
            if (!item.isMember("type") || !item.isMember("device"))
                Refuse("an event needs \"type\" and \"device\"");
            OpenVREvent event;
            event.type = static_cast<uint32_t>(Integer(item["type"], "type", 0, 0xFFFF));
            // Beyond the table on purpose: such events still arrive.
            event.device = Integer(item["device"], "device", -1, 4095);
            // Without a "button" key the event keeps button id 0.
            if (item.isMember("button"))
                event.button = static_cast<uint32_t>(Integer(item["button"], "button", 0, 63));
            step.events.push_back(event);
        }
    if (value.isMember("states"))
        for (const Json::Value& item : List(value["states"], "states"))
        {
            Object(item, "states");
            CheckKeys(item, {"device", "pressed", "touched", "axes"}, " in \"states\"");
            OpenVRState state;
            state.device = DeviceIndex(item, "states");
            if (item.isMember("pressed"))
            {
                // The flag separates an empty list, which says that no button is pressed, from a
                // missing key, which says nothing about the buttons. The touched list works the
                // same way.
                state.hasPressed = true;
                state.pressed = ButtonIds(item["pressed"], "pressed");
            }
            if (item.isMember("touched"))
            {
                state.hasTouched = true;
                state.touched = ButtonIds(item["touched"], "touched");
            }
            if (item.isMember("axes"))
                ReadAxes(item["axes"], state.axes);
            step.states.push_back(state);
        }
    if (value.isMember("properties"))
        for (const Json::Value& item : List(value["properties"], "properties"))
        {
            Object(item, "properties");
            CheckKeys(item, {"device", "id", "value"}, " in \"properties\"");
            if (!item.isMember("id") || !item.isMember("value"))
                Refuse("a property needs \"id\" and \"value\"");
            OpenVRProperty property;
            property.device = DeviceIndex(item, "properties");
            property.id = Integer(item["id"], "id", 0, 0x7FFFFFFF);
            const Json::Value& number = item["value"];
            // Checked here and not through Integer, because the value may use the full 64-bit
            // range while Integer returns an int.
            if (!number.isInt64() || number.isBool())
                Refuse("\"value\" must be a whole number");
            property.value = number.asInt64();
            step.properties.push_back(property);
        }
    if (value.isMember("trackingSpace"))
        step.trackingSpace = Integer(value["trackingSpace"], "trackingSpace", 0, 2);
    // Passes the first float of the two-row array; ReadPerEye steps to the second row by itself.
    // The count of 12 must match the row length in OpenVRStep, as must the 4 used for the
    // projection.
    if (value.isMember("eyeToHead"))
        ReadPerEye(value["eyeToHead"], "eyeToHead", 12, step.hasEyeToHead, &step.eyeToHead[0][0]);
    if (value.isMember("projection"))
        ReadPerEye(value["projection"], "projection", 4, step.hasProjection, &step.projection[0][0]);
    if (value.isMember("refuseVersion"))
        step.refuseVersion = Flag(value["refuseVersion"], "refuseVersion") ? 1 : 0;
    if (value.isMember("noCompositor"))
        step.noCompositor = Flag(value["noCompositor"], "noCompositor") ? 1 : 0;
}

// Keeps trigger values in 0..1, which also keeps them clear of the negative default meaning
// unchanged.
float Trigger(const Json::Value& value, const std::string& key)
{
    const float number = Number(value, key);
    if (number < 0.0f || number > 1.0f)
        Refuse(Quoted(key) + " must lie in 0..1");
    return number;
}

// Fills the Oculus part of a step. The button and touch masks are taken as raw numbers, not as
// lists of names like those of a hand.
void ReadOculus(const Json::Value& value, OculusStep& step)
{
    Object(value, "oculus");
    CheckKeys(value,
              {"buttons", "touches", "left", "right", "refreshRate", "noSession", "noSwapChain", "noMirror"},
              " in \"oculus\"");
    if (value.isMember("buttons"))
    {
        // Needed because 0 is a valid mask, so the value alone could not show whether the key was
        // written.
        step.hasButtons = true;
        step.buttons = static_cast<uint32_t>(Integer(value["buttons"], "buttons", 0, 0x7FFFFFFF));
    }
    if (value.isMember("touches"))
    {
        step.hasTouches = true;
        step.touches = static_cast<uint32_t>(Integer(value["touches"], "touches", 0, 0x7FFFFFFF));
    }
    const char* hands[] = {"left", "right"};
    // The index follows the Hand enum: 0 is left and 1 is right. A hand that is not mentioned
    // keeps its defaults.
    for (int hand = 0; hand < 2; ++hand)
    {
        if (!value.isMember(hands[hand]))
            continue;
        const Json::Value& item = Object(value[hands[hand]], hands[hand]);
        CheckKeys(item, {"tracked", "indexTrigger", "handTrigger", "thumbstick"},
                  std::string(" in \"oculus\" ") + Quoted(hands[hand]));
        OculusHandStep& change = step.hands[hand];
        if (item.isMember("tracked"))
            change.tracked = Flag(item["tracked"], "tracked") ? 1 : 0;
        if (item.isMember("indexTrigger"))
            change.indexTrigger = Trigger(item["indexTrigger"], "indexTrigger");
        if (item.isMember("handTrigger"))
            change.handTrigger = Trigger(item["handTrigger"], "handTrigger");
        if (item.isMember("thumbstick"))
        {
            const std::vector<float> xy = Numbers(item["thumbstick"], "thumbstick", 2);
            if (std::fabs(xy[0]) > 1.0f || std::fabs(xy[1]) > 1.0f)
                Refuse("\"thumbstick\" values must lie in -1..1");
            change.hasThumbstick = true;
            change.thumbstick = glm::vec2(xy[0], xy[1]);
        }
    }
    if (value.isMember("refreshRate"))
    {
        step.refreshRate = Number(value["refreshRate"], "refreshRate");
        // 0 is a headset that reports no rate.
        if (!(step.refreshRate >= 0.0f) || step.refreshRate > 100000.0f)
            Refuse("\"refreshRate\" must lie in 0..100000");
    }
    // Absent switches stay at -1, so false in the script (0) remains distinct from not being
    // mentioned.
    const std::pair<const char*, int*> switches[] = {
        {"noSession", &step.noSession}, {"noSwapChain", &step.noSwapChain}, {"noMirror", &step.noMirror}};
    for (const auto& entry : switches)
        if (value.isMember(entry.first))
            *entry.second = Flag(value[entry.first], entry.first) ? 1 : 0;
}

// The parser's message with its line breaks and indents folded.
std::string OneLine(const std::string& message)
{
    std::string folded;
    for (char c : message)
    {
        const bool space = c == '\n' || c == ' ' || c == '\t';
        // Drops a blank at the start or after another blank, so a run shrinks to one space: "a\n
        // b\n" becomes "a b " here, and the loop at the end removes the last space.
        if (space && (folded.empty() || folded.back() == ' '))
            continue;
        folded += space ? ' ' : c;
    }
    while (!folded.empty() && folded.back() == ' ')
        folded.pop_back();
    return folded;
}

// Builds a step from a fresh Step, so nothing carries over from the line before. The sections are
// read in a fixed order, so with several mistakes on a line the one reported is the first in this
// order, not the first in the text.
Step ReadStep(const Json::Value& root, int line)
{
    if (!root.isObject())
        Refuse("not a JSON object");
    CheckKeys(root, {"frame", "head", "device", "left", "right", "swap", "wait", "play", "openvr", "oculus"}, "");
    if (!root.isMember("frame"))
        Refuse("\"frame\" missing");
    Step step;
    step.line = line;
    // The upper bound k_maxFrame is the largest int32_t, so the frame fits its field.
    step.frame = Integer(root["frame"], "frame", 0, k_maxFrame);
    if (root.isMember("head"))
    {
        const Json::Value& head = Object(root["head"], "head");
        CheckKeys(head, {"position", "orientation"}, " in \"head\"");
        ReadPose(head, step.head);
    }
    if (root.isMember("device"))
        ReadDevice(root["device"], step.device);
    if (root.isMember("left"))
        ReadHand(root["left"], "left", step.hands[HAND_LEFT]);
    if (root.isMember("right"))
        ReadHand(root["right"], "right", step.hands[HAND_RIGHT]);
    if (root.isMember("swap"))
        step.swap = Flag(root["swap"], "swap");
    if (root.isMember("wait"))
    {
        step.wait = Text(root["wait"], "wait");
        // Checked while loading, so an unknown name fails with its line number instead of leaving
        // a step waiting for a condition that does not exist.
        if (!IsWaitName(step.wait))
            Refuse("unknown condition " + Quoted(step.wait) + " in \"wait\"");
    }
    if (root.isMember("play"))
    {
        step.play = Text(root["play"], "play");
        if (!IsPlayName(step.play))
            Refuse("nothing named " + Quoted(step.play) + " plays");
    }
    if (root.isMember("openvr"))
        ReadOpenVR(root["openvr"], step.openvr);
    if (root.isMember("oculus"))
        ReadOculus(root["oculus"], step.oculus);
    return step;
}
} // namespace

// Exact, case-sensitive match. ReadStep refuses other names, so a new condition has to be added
// here before a script can use it.
bool IsWaitName(const std::string& name)
{
    return name == "microphone" || name == "listening" || name == "hud";
}

bool IsPlayName(const std::string& name)
{
    return name == "microphone";
}

// Looks the name up with an exact, case-sensitive match. Codes must stay within 0..k_buttonCount -
// 1, since Buttons uses them as shift counts and holds numeric codes to that range.
int ButtonCode(const std::string& name)
{
    static const std::pair<const char*, int> names[] = {{"menu", 0},     {"a", 1},       {"grip", 2}, {"touchpad", 3},
                                                        {"stick", 3},    {"trigger", 4}, {"enter", 5}};
    for (const auto& entry : names)
        if (name == entry.first)
            return entry.second;
    return -1;
}

// Works on a local list and touches steps only after the last line has passed. Success replaces
// the old contents of steps and does not append to them. Text that is empty or all blank succeeds
// with an empty list, and error is written only on failure.
bool Parse(const std::string& text, std::vector<Step>& steps, std::string& error)
{
    Json::CharReaderBuilder builder;
    // Strict mode refuses comments, repeated keys and extra text after the value, so two objects
    // on one line fail.
    Json::CharReaderBuilder::strictMode(&builder.settings_);
    // Has to follow strictMode, which writes its own stack limit into the settings.
    builder["stackLimit"] = 16;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());

    std::vector<Step> read;
    size_t start = 0;
    int line = 0;
    while (start < text.size())
    {
        // Counted before blank lines are skipped, so the number in an error matches what an editor
        // shows.
        ++line;
        size_t end = text.find('\n', start);
        // The last line may lack its line break. Then start becomes text.size() + 1 and the loop
        // ends; after a final line break start equals text.size(), so no extra empty line is read.
        if (end == std::string::npos)
            end = text.size();
        std::string content = text.substr(start, end - start);
        start = end + 1;
        // Strips the carriage return of a CRLF line end, so that a blank line in such a file is
        // still recognised below.
        if (!content.empty() && content.back() == '\r')
            content.pop_back();
        if (content.find_first_not_of(" \t") == std::string::npos)
            continue;
        try
        {
            Json::Value root;
            std::string parseError;
            bool parsed = false;
            // Brings both ways in which the parser can fail to one path: the exception leaves
            // parsed false, and the Refuse below reports it.
            try
            {
                parsed = reader->parse(content.data(), content.data() + content.size(), &root, &parseError);
            }
            catch (const Json::Exception& exception)
            {
                // Nesting beyond the stack limit is thrown, not returned.
                parseError = exception.what();
            }
            if (!parsed)
                Refuse("not JSON: " + OneLine(parseError));
            // The outer handler takes nothing but a Refusal. The readers therefore have to check a
            // value's type before converting it, as an exception from the JSON library at this
            // point would leave Parse.
            Step step = ReadStep(root, line);
            // Equal frames are allowed, so several lines can apply to one frame: 10, 10, 12
            // passes, while 10, 9 fails with "frame 9 after frame 10".
            if (!read.empty() && step.frame < read.back().frame)
                Refuse("frame " + std::to_string(step.frame) + " after frame " + std::to_string(read.back().frame));
            read.push_back(std::move(step));
        }
        catch (const Refusal& refusal)
        {
            error = "line " + std::to_string(line) + ": " + refusal.reason;
            return false;
        }
    }
    steps = std::move(read);
    return true;
}

// Measures the file before allocating memory for it, then leaves the rest to Parse. Its own errors
// carry no line number, while those from Parse begin with one.
bool ReadFile(const std::string& path, std::vector<Step>& steps, std::string& error)
{
    // Binary mode keeps the measured size equal to the number of characters read; text mode could
    // translate line ends on some platforms.
    std::ifstream file(path, std::ios::binary);
    if (!file)
    {
        error = "cannot be opened";
        return false;
    }
    file.seekg(0, std::ios::end);
    const std::streamoff size = file.tellg();
    // tellg reports failure as -1. The sign is tested before the cast, which would turn it into a
    // huge number.
    if (size < 0 || static_cast<uint64_t>(size) > k_maxBytes)
    {
        error = "larger than " + std::to_string(k_maxBytes >> 20) + " MiB";
        return false;
    }
    file.seekg(0, std::ios::beg);
    std::string text(static_cast<size_t>(size), '\0');
    // The read fails if fewer than size bytes arrive, for instance when the file shrank after it
    // was measured. For an empty file it reads nothing and succeeds, and Parse returns no steps.
    if (!file.read(&text[0], size))
    {
        error = "cannot be read";
        return false;
    }
    return Parse(text, steps, error);
}
} // namespace VRScript
