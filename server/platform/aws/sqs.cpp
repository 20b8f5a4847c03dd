/*
 * Builds the JSON bodies for receiving and deleting SQS messages and turns the receive answer into
 * SqsMessage values. SqsClient is a thin layer over this: each method encodes its arguments and
 * passes the text to client_.Call with the action's name, and a receive also decodes the answer.
 * The receipt handle of a received message goes back with the queue URL to delete it.
 */
#include "platform/aws/sqs.h"

#include <openssl/evp.h>

#include <nlohmann/json.hpp>

namespace aws {
namespace {

using json = nlohmann::json;

// Invalid UTF-8 is replaced with U+FFFD, as the default error handler of dump would throw on it.
std::string Dump(const json& doc) { return doc.dump(-1, ' ', false, json::error_handler_t::replace); }

// Gives an empty string both when the key is absent and when its value is not a string.
std::string Text(const json& doc, const char* key) {
    auto it = doc.find(key);
    return it != doc.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::string Md5Hex(std::string_view data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_Digest(data.data(), data.size(), digest, &len, EVP_md5(), nullptr) != 1) throw Error("MD5 failed");
    return HexEncode(std::string_view(reinterpret_cast<const char*>(digest), len));
}

}  // namespace

std::string EncodeReceiveMessageRequest(const ReceiveMessageRequest& request) {
    json doc = {{"QueueUrl", request.queue_url}};
    if (request.max_number_of_messages) doc["MaxNumberOfMessages"] = *request.max_number_of_messages;
    // The test is on the optional, not on the number, so a wait time of 0 is still sent and only
    // an unset one is left out.
    if (request.wait_time_seconds) doc["WaitTimeSeconds"] = *request.wait_time_seconds;
    if (request.visibility_timeout) doc["VisibilityTimeout"] = *request.visibility_timeout;
    if (!request.message_system_attribute_names.empty()) {
        doc["MessageSystemAttributeNames"] = request.message_system_attribute_names;
    }
    if (!request.message_attribute_names.empty()) doc["MessageAttributeNames"] = request.message_attribute_names;
    return Dump(doc);
}

ReceiveMessageResult DecodeReceiveMessageResponse(std::string_view text) {
    // With exceptions off, a parse failure yields a discarded value, which is not an object and so
    // ends in the Error below.
    json doc = json::parse(text.begin(), text.end(), nullptr, false);
    if (!doc.is_object()) throw Error("ReceiveMessage: the answer is not a JSON object");
    ReceiveMessageResult r;
    // Without a Messages array the result is empty, not an error.
    if (auto it = doc.find("Messages"); it != doc.end() && it->is_array()) {
        for (const auto& item : *it) {
            if (!item.is_object()) continue;
            SqsMessage m;
            m.message_id = Text(item, "MessageId");
            m.receipt_handle = Text(item, "ReceiptHandle");
            m.body = Text(item, "Body");
            m.md5_of_body = Text(item, "MD5OfBody");
            // Checked only when the answer carries a checksum. One mismatch gives up the whole
            // batch, including messages already decoded.
            if (!m.md5_of_body.empty() && m.md5_of_body != Md5Hex(m.body)) {
                throw Error("ReceiveMessage: the body of message " + m.message_id + " does not match its MD5 checksum");
            }
            if (auto attrs = item.find("Attributes"); attrs != item.end() && attrs->is_object()) {
                for (const auto& [k, v] : attrs->items()) {
                    if (v.is_string()) m.attributes[k] = v.get<std::string>();
                }
            }
            r.messages.push_back(std::move(m));
        }
    }
    // Keeps the whole answer, so parts not decoded above stay available.
    r.raw_json = std::string(text);
    return r;
}

std::string EncodeDeleteMessageRequest(const std::string& queue_url, const std::string& receipt_handle) {
    return Dump(json{{"QueueUrl", queue_url}, {"ReceiptHandle", receipt_handle}});
}

SqsClient::SqsClient(ClientOptions options) : client_(SqsService(), std::move(options)) {}

ReceiveMessageResult SqsClient::ReceiveMessage(const ReceiveMessageRequest& request) const {
    return DecodeReceiveMessageResponse(client_.Call("ReceiveMessage", EncodeReceiveMessageRequest(request)));
}

void SqsClient::DeleteMessage(const std::string& queue_url, const std::string& receipt_handle) const {
    client_.Call("DeleteMessage", EncodeDeleteMessageRequest(queue_url, receipt_handle));
}

}  // namespace aws
