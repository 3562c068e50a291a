#include "online/http/service.h"

#include "logging/logging.h"

namespace WebUtils
{
Service::CustomPayload::~CustomPayload() = default;

Service* Service::GetInstance()
{
    static Service s_instance;
    return &s_instance;
}

Service::Service() = default;

Service::~Service()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        CancelAllLocked();
        m_stop = true;
        m_condition.notify_all();
    }
    for (std::thread& worker : m_workers)
        worker.join();
}

void Service::Init(int count, const ConnectionSettings& settings)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The engine may start again in the same process.
    if (!m_workers.empty())
    {
        Print(PRINT_INFO, "The HTTP service runs already with %d connections", m_count);
        return;
    }
    m_stop = false;
    m_count = count > 0 ? count : 0;
    for (int i = 0; i < m_count; ++i)
        m_connections.push_back(std::make_shared<UrlConnection>(settings));
    m_taken.resize(m_count);
    m_takenCancelled.assign(m_count, false);
    for (int i = 0; i < m_count; ++i)
        m_workers.emplace_back(&Service::Work, this, static_cast<size_t>(i));
}

UrlResponsePtr Service::AddRequest(UrlRequest request, QX::FileHandle file, CustomPayloadPtr payload)
{
    UrlResponsePtr response = file.Valid() ? std::make_shared<UrlResponse>(file) : std::make_shared<UrlResponse>();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_queue.push_back(ResponceRequestBond{request, response, payload});
    m_condition.notify_one();
    return response;
}

void Service::Cancel(UrlRequest& request)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto bond = m_queue.begin(); bond != m_queue.end(); ++bond)
    {
        if (bond->request.SharesStateWith(request))
        {
            m_queue.erase(bond);
            break;
        }
    }
    for (size_t i = 0; i < m_connections.size(); ++i)
    {
        if (m_taken[i] && m_taken[i]->SharesStateWith(request))
        {
            // A worker that has not attached it yet sees the flag first.
            m_takenCancelled[i] = true;
            m_connections[i]->CancelRequest();
            return;
        }
    }
}

void Service::CancelAll()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    CancelAllLocked();
}

void Service::CancelAllLocked()
{
    m_queue.clear();
    for (size_t i = 0; i < m_connections.size(); ++i)
    {
        if (m_taken[i])
            m_takenCancelled[i] = true;
        m_connections[i]->CancelRequest();
    }
}

bool Service::Finished()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_queue.empty() || m_busy != 0)
        return false;
    for (const UrlConnectionPtr& connection : m_connections)
        if (connection->GetState() == UrlConnection::RUNNING)
            return false;
    return true;
}

bool Service::Holds(const UrlRequest& request)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const ResponceRequestBond& bond : m_queue)
        if (bond.request.SharesStateWith(request))
            return true;
    for (const std::unique_ptr<UrlRequest>& taken : m_taken)
        if (taken && taken->SharesStateWith(request))
            return true;
    return false;
}

UrlRequest Service::NewRequest()
{
    UrlRequest request;
    std::string token;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        token = m_token;
    }
    request.SetHeader("token-authorization", token);
    return request;
}

void Service::SetToken(const std::string& token)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_token = token;
}

void Service::OnRequestFinished(const ResponceRequestBond& bond)
{
    bond.response->GetFile().Flush();
    bond.request.CallFinished(bond.response);
}

void Service::Work(size_t index)
{
    const UrlConnectionPtr connection = m_connections[index];
    for (;;)
    {
        ResponceRequestBond bond;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            while (m_queue.empty())
            {
                if (m_stop)
                    return;
                m_condition.wait(lock);
            }
            bond = std::move(m_queue.front());
            m_queue.pop_front();
            if (m_stop)
                return;
            m_taken[index].reset(new UrlRequest(bond.request));
            m_takenCancelled[index] = false;
            ++m_busy;
        }
        if (connection->AttachRequest(bond.request, bond.response))
        {
            bool cancelled = false;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                cancelled = m_takenCancelled[index];
            }
            if (cancelled)
                connection->CancelRequest();
            connection->RunRequest();
        }
        OnRequestFinished(bond);
        bond = ResponceRequestBond();
        std::lock_guard<std::mutex> lock(m_mutex);
        m_taken[index].reset();
        --m_busy;
    }
}
} // namespace WebUtils
