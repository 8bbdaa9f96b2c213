/*
 * Lends PostgreSQL connections from a bounded pool. borrow() hands out an idle connection, or
 * opens a new one while the open count is below the size, and blocks otherwise. It wraps the
 * connection in a Lease whose destructor passes it back through giveBack(). m_open counts idle and
 * lent connections together, so every failed open and every dropped connection must lower it and
 * wake a waiter. warmUp() fills the pool ahead of need through the same counter.
 */
#include "service/storage/pgpool.h"

#include <pqxx/pqxx>

namespace tnk::service {

PgPool::PgPool(std::string uri, size_t size, std::vector<Prepared> prepared)
    : m_uri(std::move(uri)), m_size(size), m_prepared(std::move(prepared))
{}

PgPool::~PgPool() = default;

PgPool::Lease::Lease(PgPool* pool, std::unique_ptr<pqxx::connection> connection)
    : m_pool(pool), m_connection(std::move(connection))
{}

PgPool::Lease::Lease(Lease&& other) noexcept
    : m_pool(other.m_pool), m_connection(std::move(other.m_connection)), m_broken(other.m_broken)
{}

PgPool::Lease::~Lease()
{
    if (m_connection)
        m_pool->giveBack(std::move(m_connection), m_broken);
}

PgPool::Lease PgPool::borrow(std::string& error)
{
    std::unique_lock lock(m_mutex);
    // Waits until a connection is idle or one more may be opened without passing m_size.
    m_returned.wait(lock, [this] { return !m_idle.empty() || m_open < m_size; });
    if (!m_idle.empty()) {
        std::unique_ptr<pqxx::connection> connection = std::move(m_idle.back());
        m_idle.pop_back();
        return Lease(this, std::move(connection));
    }
    // Counted before the unlock so that no other borrower can open past the size meanwhile; the
    // slow open itself runs without the lock.
    ++m_open;
    lock.unlock();
    try {
        return Lease(this, openConnection());
    } catch (const std::exception& e) {
        error = e.what();
        // Undoes the count and wakes a waiter, which may then try to open one itself.
        giveBack(nullptr, true);
        return Lease(this, nullptr);
    }
}

std::unique_ptr<pqxx::connection> PgPool::openConnection()
{
    auto connection = std::make_unique<pqxx::connection>(m_uri);
    // Notices such as "already exists, skipping" are for a person at a console.
    pqxx::nontransaction(*connection).exec0("SET client_min_messages TO warning");
    // Only named here: the server learns each on its first use, once the schema is there.
    for (const Prepared& statement : m_prepared)
        connection->prepare(statement.name, statement.sql);
    return connection;
}

void PgPool::warmUp(const std::function<void(pqxx::connection&)>& warm)
{
    for (;;) {
        {
            std::lock_guard lock(m_mutex);
            // Stops once idle plus lent connections reach the size, so connections borrowed
            // meanwhile count too.
            if (m_open >= m_size)
                return;
            ++m_open;
        }
        std::unique_ptr<pqxx::connection> connection;
        try {
            connection = openConnection();
            warm(*connection);
        } catch (const std::exception&) {
            giveBack(nullptr, true); // the borrower that needs it reports the error
            return;
        }
        giveBack(std::move(connection), false);
    }
}

void PgPool::giveBack(std::unique_ptr<pqxx::connection> connection, bool broken)
{
    {
        std::lock_guard lock(m_mutex);
        // A broken or closed connection only frees its slot; the next borrower opens a fresh one.
        if (broken || !connection || !connection->is_open())
            --m_open;
        else
            m_idle.push_back(std::move(connection));
    }
    m_returned.notify_one();
    // A dropped connection closes here, outside the lock.
}

} // namespace tnk::service
