#pragma once
// Every benchmark ends by naming the goal it is held to and whether this run meets it.

#include <cstdio>

inline bool reportGoal(const char* bench, const char* goal, bool met)
{
    std::printf("%s: goal: %s: %s\n", bench, goal, met ? "met" : "NOT MET");
    return met;
}
