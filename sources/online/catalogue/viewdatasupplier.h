#pragma once

// The catalogue of shared view projects. Only what the engine calls so far.
class ViewDataSupplier
{
public:
    ViewDataSupplier()
    {
        // pending: online/catalogue
    }
};
