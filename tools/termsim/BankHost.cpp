#include "BankHost.h"


#include <chrono>
#include <memory>
#include <vector>

namespace termsim {

BankHost::BankHost(const Endpoint& where, Record& record)
    : listener_(where), record_(record), thread_([this] { Serve(); }) {}

BankHost::~BankHost() { Stop(); }

void BankHost::Stop() {
    stop_.Raise();
    arrived_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void BankHost::QueueReply(std::string bytes) {
    std::lock_guard lock(mutex_);
    replies_.push_back(std::move(bytes));
}

std::string BankHost::TakeReceived(std::size_t count, int timeoutMs) {
    std::unique_lock lock(mutex_);
    arrived_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                      [&] { return received_.size() >= count || stop_.Raised(); });
    const std::size_t n = std::min(count, received_.size());
    std::string taken = received_.substr(0, n);
    received_.erase(0, n);
    return taken;
}

void BankHost::Serve() {
    std::vector<std::unique_ptr<Link>> links;
    while (true) {
        std::vector<int> fds{stop_.fd(), listener_.fd()};
        for (const auto& l : links) fds.push_back(l->fd());
        std::vector<bool> ready;
        try {
            ready = WaitReadable(fds);
        } catch (const std::exception&) {
            return;
        }
        if (ready[0]) return;
        std::vector<bool> gone(links.size(), false);
        for (std::size_t i = 0; i < links.size(); ++i) {
            if (!ready[i + 2]) continue;
            std::string bytes;
            IoResult r = IoResult::Closed;
            try {
                r = links[i]->Read(bytes, 0, stop_);
            } catch (const std::exception&) {
            }
            if (r == IoResult::Closed) {
                record_.Add(RecordEntry::Kind::Note, "bank host: connection closed");
                gone[i] = true;
                continue;
            }
            if (r != IoResult::Data) continue;
            record_.Add(RecordEntry::Kind::BankIn, bytes);
            std::string reply;
            {
                std::lock_guard lock(mutex_);
                received_ += bytes;
                if (!replies_.empty()) {
                    reply = std::move(replies_.front());
                    replies_.pop_front();
                } else {
                    reply = bytes;
                }
            }
            arrived_.notify_all();
            record_.Add(RecordEntry::Kind::BankOut, reply);
            try {
                if (links[i]->Write(reply, 5000, stop_) == IoResult::Closed) gone[i] = true;
            } catch (const std::exception&) {
                gone[i] = true;
            }
        }
        for (std::size_t i = links.size(); i-- > 0;)
            if (gone[i]) links.erase(links.begin() + static_cast<std::ptrdiff_t>(i));
        if (ready[1]) {
            std::string peer;
            if (auto fd = listener_.Accept(0, stop_, &peer)) {
                record_.Add(RecordEntry::Kind::Note, "bank host: connection from " + peer);
                links.push_back(std::make_unique<Link>(std::move(*fd), true));
            }
        }
    }
}

}  // namespace termsim
