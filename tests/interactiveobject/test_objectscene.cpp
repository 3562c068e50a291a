/*
 * Checks how ObjectScene keeps shared pointers in named groups and picks the closest enabled
 * object in range across them. A search depends on the order of entries, and removal fills a gap
 * with the group's last entry, so the order inside a group, which settles ties, changes as objects
 * leave. Ownership matters too: an object held by nothing but one entry is an orphan, so the tests
 * control who holds a pointer.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "interactiveobject/objectscene.h"

namespace
{
// These points lie on the x axis, so their distance to a query at the origin is |x|.
std::shared_ptr<InteractivePoint> Point(float x, int32_t priority = 0, float radius = 0.1f)
{
    auto point = std::make_shared<InteractivePoint>();
    point->m_position = glm::vec3(x, 0.0f, 0.0f);
    point->m_priority = priority;
    point->SetRadius(radius);
    return point;
}
} // namespace

TEST(ObjectScene, ClosestObjectByDistanceThenPriority)
{
    struct Entry
    {
        float x;
        int32_t priority;
        bool enabled;
    };
    struct Case
    {
        const char* name;
        std::vector<Entry> entries; // one group, in order
        int expected;               // index of the winner, -1 none
    };
    // Every object has radius 1, so all lie in range of the query at the
    // origin with distance 0.5 unless disabled.
    const Case cases[] = {
        {"a disabled object is skipped even alone", {{0.1f, 0, false}}, -1},
        {"the nearer wins", {{0.3f, 0, true}, {0.1f, 0, true}, {0.2f, 0, true}}, 1},
        {"equal distance and priority keep the first", {{0.2f, 0, true}, {-0.2f, 0, true}}, 0},
        {"higher priority beats nearer, a later nearer one beats it again",
         {{0.1f, 0, true}, {0.3f, 2, true}, {0.05f, 1, true}},
         2},
        {"a later farther object of lower priority does not replace", {{0.3f, 2, true}, {0.4f, 1, true}}, 0},
        {"priority 0 or less never wins by priority alone", {{0.1f, 0, true}, {0.3f, -1, true}, {0.35f, 0, true}}, 0},
        {"out of range is never found", {{1.6f, 5, true}}, -1},
    };
    // The result depends on order: a candidate replaces the current one when it is nearer, or when
    // its priority is higher and above 0. In the fourth case 0.3 with priority 2 replaces 0.1, and
    // then 0.05 replaces it by distance although its priority is only 1.
    for (const Case& c : cases)
    {
        ObjectScene scene;
        std::vector<std::shared_ptr<InteractivePoint>> objects;
        for (const Entry& entry : c.entries)
        {
            objects.push_back(Point(entry.x, entry.priority, 1.0f));
            objects.back()->m_enabled = entry.enabled;
            scene.AddObject(objects.back(), "Default");
        }
        const InteractiveObjectPtr found = scene.GetClosestObject(glm::vec3(0.0f), 0.5f);
        if (c.expected < 0)
            EXPECT_EQ(found, nullptr) << c.name;
        else
            EXPECT_EQ(found, objects[static_cast<size_t>(c.expected)]) << c.name;
    }
}

TEST(ObjectScene, RemoveObjectMovesTheLastEntryIntoTheGap)
{
    ObjectScene scene;
    auto a = Point(0.0f), b = Point(1.0f), c = Point(2.0f), d = Point(3.0f);
    scene.AddObjects({a, b, c, d}, "Default");
    // A known object in the wrong group and an unknown one both give false and leave the list
    // alone.
    EXPECT_FALSE(scene.RemoveObject(b, "Exercise"));
    EXPECT_FALSE(scene.RemoveObject(Point(9.0f), "Default"));
    EXPECT_EQ(scene.GetGroup("Default"), (std::vector<InteractiveObjectPtr>{a, b, c, d}));
    EXPECT_TRUE(scene.RemoveObject(b, "Default"));
    EXPECT_EQ(scene.GetGroup("Default"), (std::vector<InteractiveObjectPtr>{a, d, c}));
    // c is the last entry by now, so nothing has to move.
    EXPECT_TRUE(scene.RemoveObject(c, "Default"));
    EXPECT_EQ(scene.GetGroup("Default"), (std::vector<InteractiveObjectPtr>{a, d}));
    EXPECT_FALSE(scene.RemoveObject(c, "Default"));
}

TEST(ObjectScene, RemoveOrphansKeepsObjectsHeldElsewhere)
{
    ObjectScene scene;
    auto owned = Point(0.0f);
    auto twice = Point(1.0f);
    {
        // The two local pointers end with this block, leaving one holder each, the group.
        auto orphan = Point(2.0f);
        auto lastOrphan = Point(3.0f);
        scene.AddObject(orphan, "Default");
        scene.AddObject(owned, "Default");
        scene.AddObject(twice, "Default");
        scene.AddObject(twice, "PDB");
        scene.AddObject(lastOrphan, "Default");
    }
    // A raw pointer identifies the object later without counting as a holder.
    const InteractiveObject* twiceRaw = twice.get();
    twice.reset(); // held only by its two entries now
    scene.RemoveOrphans();
    const std::vector<InteractiveObjectPtr> kept = scene.GetGroup("Default");
    ASSERT_EQ(kept.size(), 2u);
    // The orphan at 0 took the last entry (an orphan too, examined again),
    // then the entry of "twice" moved there.
    EXPECT_EQ(kept[0].get(), twiceRaw);
    EXPECT_EQ(kept[1], owned);
    ASSERT_EQ(scene.GetGroup("PDB").size(), 1u);
    EXPECT_EQ(scene.GetGroup("PDB")[0].get(), twiceRaw);
}

TEST(ObjectScene, GroupsAreClearedAndSwitchedAsAWhole)
{
    ObjectScene scene;
    auto a = Point(0.0f), b = Point(0.05f), other = Point(0.0f);
    scene.AddObjects({a, b}, "Exercise");
    scene.AddObject(other, "Default");
    scene.SetGroupEnabled("Exercise", false);
    EXPECT_FALSE(a->m_enabled);
    EXPECT_FALSE(b->m_enabled);
    EXPECT_TRUE(other->m_enabled);
    // other and a are equally near; a is passed over because its group is off.
    EXPECT_EQ(scene.GetClosestObject(glm::vec3(0.0f), 0.1f), other);
    scene.ClearGroup("Default");
    scene.ClearGroup("NoSuchGroup");
    // Exercise is still disabled and Default is empty, so nothing is left to find.
    EXPECT_EQ(scene.GetClosestObject(glm::vec3(0.0f), 0.1f), nullptr);
    EXPECT_TRUE(scene.GetGroup("Default").empty());
    scene.SetGroupEnabled("Exercise", true);
    // b at 0.05 is in range as well, but a at 0 is nearer.
    EXPECT_EQ(scene.GetClosestObject(glm::vec3(0.0f), 0.1f), a);
}
