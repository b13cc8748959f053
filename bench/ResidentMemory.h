#pragma once
// The process's resident memory for the memory benchmarks.
#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QList>
#include <malloc.h>
#include <unistd.h>

// Resident memory in MB once deleted widgets are gone and freed heap is
// given back, so only live memory counts.
inline double residentMb() {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    malloc_trim(0);
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) {
        return 0;
    }
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toDouble() * sysconf(_SC_PAGESIZE) / 1048576.0 : 0;
}
