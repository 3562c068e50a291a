#pragma once

// The guided first steps. Only what the engine calls so far.
class Tutorial
{
public:
    static Tutorial* GetInstance()
    {
        static Tutorial s_instance;
        return &s_instance;
    }
    void Update(float)
    {
        // pending: tutorial
    }
};
