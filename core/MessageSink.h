#pragma once

#include "OutletResult.h"

// Where an outlet reports its results. The receiver renders them: a line in
// the message area (or a box), the time in the status bar, the light.
class MessageSink {
public:
    virtual ~MessageSink() = default;

    virtual void Report(const OutletResult &result) = 0;
};
