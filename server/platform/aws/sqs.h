#pragma once
// Amazon SQS over its JSON protocol: receive and delete messages.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/aws/json_client.h"

namespace aws {

struct SqsMessage {
    std::string message_id;
    std::string receipt_handle;
    std::string body;
    std::string md5_of_body;
    std::map<std::string, std::string> attributes;  // system attributes asked for
};

// Fields left unset take the queue's defaults (one message, the queue's wait time and visibility timeout).
struct ReceiveMessageRequest {
    std::string queue_url;
    std::optional<int> max_number_of_messages;
    std::optional<int> wait_time_seconds;
    std::optional<int> visibility_timeout;
    std::vector<std::string> message_system_attribute_names;
    std::vector<std::string> message_attribute_names;
};

struct ReceiveMessageResult {
    std::vector<SqsMessage> messages;
    std::string raw_json;
};

// Wire forms, exposed for tests. The decoder throws Error when a body does not match its MD5OfBody.
std::string EncodeReceiveMessageRequest(const ReceiveMessageRequest& request);
ReceiveMessageResult DecodeReceiveMessageResponse(std::string_view json);
std::string EncodeDeleteMessageRequest(const std::string& queue_url, const std::string& receipt_handle);

class SqsClient {
public:
    explicit SqsClient(ClientOptions options = {});

    ReceiveMessageResult ReceiveMessage(const ReceiveMessageRequest& request) const;
    void DeleteMessage(const std::string& queue_url, const std::string& receipt_handle) const;

    const JsonClient& json_client() const { return client_; }

private:
    JsonClient client_;
};

}  // namespace aws
