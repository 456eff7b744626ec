#pragma once

#include <memory>

namespace hollowtap::test
{
/** Moves the X server's pointer and presses its buttons as a person would (through the XTest
    extension), so that the events arrive at the windows the way real ones do. Buttons: 1 left,
    3 right. Message thread of the test. */
class FakePointer
{
public:
    FakePointer();
    ~FakePointer();

    /** False without a display or without the extension; every other call then does nothing. */
    bool isAvailable() const noexcept;

    void moveTo (int x, int y);
    void press (int button);
    void release (int button);

private:
    struct Connection;
    std::unique_ptr<Connection> connection;
};
} // namespace hollowtap::test
