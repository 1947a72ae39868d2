/*
 * Owns the one pool that letGo queues its releases on.
 */
#include "search/OffThePath.h"

// Created thread-safely by the first pool() call.
Q_GLOBAL_STATIC(QThreadPool, g_pool)

QThreadPool &OffThePath::pool()
{
    return *g_pool;
}
