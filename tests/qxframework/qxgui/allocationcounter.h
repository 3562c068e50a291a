#pragma once

// Counts the process's operator new calls between Start and Stop (the test
// binary replaces operator new; allocationcounter.cpp).
namespace GuiTest
{
void StartCountingAllocations();
// The calls since Start.
long StopCountingAllocations();
} // namespace GuiTest
