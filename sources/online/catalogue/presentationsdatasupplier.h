#pragma once

// The catalogue of shared presentations. Only what the engine calls so far.
class PresentationsDataSupplier
{
public:
    PresentationsDataSupplier()
    {
        // pending: online/catalogue
    }
};
