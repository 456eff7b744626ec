#pragma once

#include <memory>
#include <string>

namespace hollowtap::test
{
/** Presses keys on the X server as a person would (through the XTest extension): the events go to
    whichever window holds the server's input focus, so they show whether a window really has it.
    Message thread of the test. */
class FakeKeyboard
{
public:
    FakeKeyboard();
    ~FakeKeyboard();

    /** False without a display or without the extension; every other call then does nothing. */
    bool isAvailable() const noexcept;

    /** Presses and releases the key of each character: lower-case letters, digits and blanks. */
    void type (const std::string& text);

    /** Presses and releases the Return key. */
    void pressReturn();

    /** True when the innermost window under the pointer holds the server's input focus: keys typed
        from now on reach the window that was clicked, after the click itself. */
    bool focusIsUnderPointer() const;

private:
    struct Connection;
    std::unique_ptr<Connection> connection;

    void tap (const char* keysymName);
};
} // namespace hollowtap::test
