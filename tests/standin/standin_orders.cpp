// The dealers' orders beyond the few of the back office's seed: enough orders of the dealer
// "North Dealer" (2) that its order list runs over three pages of fifty, among them orders bought
// without a pen (no device id, no ICCID) and one whose buyer has no name.

#include "standin.h"

#include <cstdio>

namespace standin {

void seedOrders(Json& data)
{
    Json& orders = data["backoffice"]["orders"];
    static const char* const products[] = {"AI Coins 1000", "Transcription 10 h", "Cloud storage 50 GB"};
    static const double prices[] = {1.5, 4.5, 2.9};
    for (int i = 1; i <= 120; ++i) {
        char number[32], time[32];
        std::snprintf(number, sizeof number, "VN2026110%04d", i);
        std::snprintf(time, sizeof time, "2026-11-%02d %02d:%02d:00", 1 + i % 28, 8 + i % 12, i % 60);
        const bool pen = i % 4 != 0;
        const std::string user = "user" + std::to_string(i) + "@example.com";
        const double price = prices[i % 3];
        orders.push_back(Json{{"order_number", number},
                              {"product_name", products[i % 3]},
                              {"order_amount", price},
                              {"act_amount", i % 10 == 0 ? price * 0.8 : price},
                              {"order_time", time},
                              {"username", user},
                              {"wechat_nickname", i == 7 ? Json(nullptr) : Json("User " + std::to_string(i))},
                              {"device_id", pen ? "ZO02S" + std::to_string(1000 + i) : ""},
                              {"iccid", pen ? "894600123456789" + std::to_string(10000 + i) : ""},
                              {"odm", 2}});
    }
}

}  // namespace standin
