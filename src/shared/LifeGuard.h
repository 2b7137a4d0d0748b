#pragma once

#include <memory>

// The one way this code base finds out whether an object survived a call out to an owner's
// handler, which may destroy the object that made the call: take a token before the call and
// ask it afterwards.
//
//     const TLifeGuard::TToken alive = m_lifeGuard.Token();
//     Fire(OnDataAvailable);
//     if (!alive.Alive())
//         return; // the owner freed us; touch no member
//
// Unlike QPointer it needs no QObject, and unlike a flag on the object it can be asked after
// the object's memory is gone.
class TLifeGuard
{
public:
    class TToken
    {
    public:
        bool Alive() const { return !m_life.expired(); }

    private:
        friend class TLifeGuard;
        explicit TToken(std::weak_ptr<const char> life) : m_life(std::move(life)) {}
        std::weak_ptr<const char> m_life;
    };

    TLifeGuard() = default;
    // A copy is a different object with a life of its own.
    TLifeGuard(const TLifeGuard &) : TLifeGuard() {}
    TLifeGuard &operator=(const TLifeGuard &) { return *this; }

    TToken Token() const { return TToken(m_life); }

private:
    std::shared_ptr<const char> m_life = std::make_shared<const char>();
};
