#include "platform/hold/LoopBeat.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QThread>

#include <ctime>
#include <sys/mman.h>
#include <unistd.h>

namespace hold {

LoopBeat::LoopBeat(int fd, QObject* parent) : QObject(parent) {
    if (fd < 0) return;
    auto* dispatcher = QCoreApplication::instance()
                           ? QAbstractEventDispatcher::instance(QCoreApplication::instance()->thread())
                           : nullptr;
    void* page = dispatcher ? ::mmap(nullptr, sizeof(int64_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) : MAP_FAILED;
    ::close(fd);
    if (page == MAP_FAILED) return;
    page_ = static_cast<int64_t*>(page);
    Beat();
    connect(dispatcher, &QAbstractEventDispatcher::awake, this, &LoopBeat::Beat, Qt::DirectConnection);
}

LoopBeat::~LoopBeat() {
    if (page_) ::munmap(page_, sizeof(int64_t));
}

void LoopBeat::Beat() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    __atomic_store_n(page_, static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000, __ATOMIC_RELAXED);
}

}  // namespace hold
