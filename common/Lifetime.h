#pragma once

// How a coroutine learns, after a wait, that it has nothing left to do: its owner has gone, or
// the generation it was started for (an instrument in the dock, a start-up) has been replaced.
//
// The owner holds a Lifetime and ends it first thing in its destructor. A coroutine takes a
// guard before its first wait and checks it after every one:
//
//     const LifeGuard life = m_life.Guard();           // owner only
//     const LifeGuard life = m_life.GenerationGuard();  // owner and the current generation
//     const bool ok = co_await m_link->GetConfiguration();
//     if (!life)
//         co_return false;                              // touch nothing of the owner's
//
// A guard is a value: it stays valid (and false) after the owner has gone.

#include <QtGlobal>

#include <memory>

namespace vx8 {

class LifeGuard;

class Lifetime
{
public:
    Lifetime() = default;
    ~Lifetime() { End(); }
    Lifetime(const Lifetime&) = delete;
    Lifetime& operator=(const Lifetime&) = delete;

    // Ends every guard at once.
    void End() { m_state->alive = false; }
    bool Alive() const { return m_state->alive; }

    // A new generation: guards taken for an earlier one end.
    quint64 NextGeneration() { return ++m_state->generation; }
    quint64 Generation() const { return m_state->generation; }

    LifeGuard Guard() const;
    LifeGuard GenerationGuard() const;

private:
    friend class LifeGuard;
    struct State
    {
        bool alive = true;
        quint64 generation = 0;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

class LifeGuard
{
public:
    // True while the owner lives (and, for a generation guard, its generation is current).
    bool Current() const { return m_state->alive && (!m_pinned || m_state->generation == m_generation); }
    explicit operator bool() const { return Current(); }
    quint64 Generation() const { return m_generation; }

private:
    friend class Lifetime;
    LifeGuard(std::shared_ptr<const Lifetime::State> state, bool pinned)
        : m_state(std::move(state)), m_generation(m_state->generation), m_pinned(pinned)
    {
    }
    std::shared_ptr<const Lifetime::State> m_state;
    quint64 m_generation;
    bool m_pinned;
};

inline LifeGuard Lifetime::Guard() const
{
    return LifeGuard(m_state, false);
}

inline LifeGuard Lifetime::GenerationGuard() const
{
    return LifeGuard(m_state, true);
}

} // namespace vx8
