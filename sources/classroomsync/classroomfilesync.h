#pragma once

class Core;

// The classroom machine's copy of the class material. Only what the engine
// calls so far.
class ClassroomFileSync
{
public:
    explicit ClassroomFileSync(Core*)
    {
        // pending: classroomsync
    }
};
