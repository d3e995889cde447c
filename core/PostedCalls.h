#pragma once

#include <QObject>

#include <functional>
#include <mutex>
#include <vector>

// Calls handed from any thread to the thread this object lives on, run there
// in the order posted. Make it a child of the object whose thread should run
// them, so that it moves along with it.
//
// The calls travel through a list of our own under a std::mutex, and only a
// wake-up by name goes through Qt's queue: a functor posted through Qt's
// queue alone crosses under Qt's own locks, which the race detector cannot
// see. Calls still waiting when this object goes are dropped.
class PostedCalls final : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // From any thread.
    void Post(std::function<void()> call);

private:
    Q_INVOKABLE void RunAll();

    std::mutex m_mutex;
    std::vector<std::function<void()>> m_calls;
};
