#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <pqxx/connection>
#include <string>
#include <vector>

namespace tnk::service {

// A few PostgreSQL connections shared by the worker threads: a thread borrows one for a
// transaction and gives it back. Connections open on demand up to the pool's size; one that broke
// (a restarted server, a dropped link) is thrown away, and the next borrower opens a new one.
class PgPool
{
public:
    // A statement every connection knows by name; the server parses and plans it once on each.
    struct Prepared
    {
        std::string name;
        std::string sql;
    };

    PgPool(std::string uri, size_t size, std::vector<Prepared> prepared = {});
    ~PgPool();
    PgPool(const PgPool&) = delete;
    PgPool& operator=(const PgPool&) = delete;

    // A connection until the lease ends; an empty lease (with `error` set) when none could be opened.
    class Lease
    {
    public:
        Lease(Lease&& other) noexcept;
        ~Lease();
        explicit operator bool() const { return m_connection != nullptr; }
        pqxx::connection& operator*() const { return *m_connection; }
        // Drops the connection instead of returning it (it broke or is in an unknown state).
        void discard() { m_broken = true; }

    private:
        friend class PgPool;
        Lease(PgPool* pool, std::unique_ptr<pqxx::connection> connection);
        PgPool* m_pool;
        std::unique_ptr<pqxx::connection> m_connection;
        bool m_broken = false;
    };

    Lease borrow(std::string& error);
    // Opens connections up to the pool's size ahead of need, each given to `warm` first: a new
    // server process loads its caches on its first statements, which would otherwise fall on the
    // first requests after a start. Never waits for a lent connection; stops at the first error.
    void warmUp(const std::function<void(pqxx::connection&)>& warm);

private:
    std::unique_ptr<pqxx::connection> openConnection();
    void giveBack(std::unique_ptr<pqxx::connection> connection, bool broken);

    const std::string m_uri;
    const size_t m_size;
    const std::vector<Prepared> m_prepared;
    std::mutex m_mutex;
    std::condition_variable m_returned;
    std::vector<std::unique_ptr<pqxx::connection>> m_idle;
    size_t m_open = 0; // idle and lent
};

} // namespace tnk::service
