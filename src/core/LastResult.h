#pragma once

#include <cstring>
#include <tuple>
#include <type_traits>

/** The last result of a pure function of a few values, computed again only when one of them has
    changed: audio code keeps one per place where a block turns settings into a gain or coefficient
    (a power or an exponential) and the settings rarely move. Inputs are compared bit for bit (0 and
    -0 differ, a NaN matches the same NaN), so the result is always the function's own for exactly
    these inputs. Not thread-safe: one thread (the audio thread) owns it. */
template <typename Result, typename... Inputs>
class LastResult
{
public:
    template <typename Function>
    Result get (Function&& function, Inputs... inputs) noexcept
    {
        const bool same = known && std::apply ([&] (const auto&... previous) { return (sameBits (previous, inputs) && ...); }, last);

        if (! same)
        {
            result = function (inputs...);
            last = std::tuple<Inputs...> { inputs... };
            known = true;
        }

        return result;
    }

    /** The next get computes again. */
    void forget() noexcept { known = false; }

private:
    template <typename T>
    static bool sameBits (const T& a, const T& b) noexcept
    {
        if constexpr (std::is_floating_point_v<T>)
            return std::memcmp (&a, &b, sizeof (T)) == 0;
        else
            return a == b;
    }

    std::tuple<Inputs...> last {};
    Result result {};
    bool known = false;
};
