#pragma once

#include <memory>

namespace hollowtap::test
{
/** Stands in for a compositing manager while it lives: it owns the default screen's _NET_WM_CM_S<n>
    selection, which is how a compositing manager announces itself on X11. It composites nothing.
    Message thread of a test; does nothing without a display. */
class FakeCompositor
{
public:
    FakeCompositor();
    ~FakeCompositor();

    /** True once the selection is ours. */
    bool isRunning() const noexcept;

private:
    struct Connection;
    std::unique_ptr<Connection> connection;
};
} // namespace hollowtap::test
