// The back end's provider tables against the provider catalogue declared in
// contract/records.json, which both they (cmake/provider_catalogue.cmake) and
// the page's tables are written from: the same providers in the same order
// (the first is the fallback on both sides), the same names, models, key
// accounts, readiness checks, clients, addresses, key variables and prices.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

#include "llm/internal/provider_specs.h"
#include "secrets/secrets.h"
#include "support/declared_records.h"

namespace {

using llm::internal::ProviderClient;
using testing_support::OJson;

TEST(ContractTest, ProviderTableIsTheDeclaredOne) {
  const OJson& declared = testing_support::records_declaration()["providers"];
  const auto specs = llm::internal::provider_specs();
  ASSERT_TRUE(declared.is_array());
  ASSERT_EQ(specs.size(), declared.size());
  for (std::size_t i = 0; i < specs.size(); ++i) {
    const auto& spec = specs[i];
    const OJson& want = declared[i];
    SCOPED_TRACE(std::string(spec.id));
    EXPECT_EQ(spec.id, want.value("id", ""));
    EXPECT_EQ(spec.label, want.value("label", ""));
    EXPECT_EQ(spec.default_model, want.value("defaultModel", ""));
    EXPECT_EQ(spec.key_account, want.value("keyAccount", ""));
    EXPECT_EQ(spec.client == ProviderClient::kOllama ? "ollama" : "key", want.value("check", ""));
    const char* client = spec.client == ProviderClient::kOllama      ? "ollama"
                         : spec.client == ProviderClient::kAnthropic ? "anthropic"
                                                                     : "openai";
    EXPECT_EQ(client, want.value("client", ""));
    EXPECT_EQ(spec.api_root, want.value("apiRoot", ""));
    EXPECT_EQ(llm::ApiRoots().of(spec.id).ok(), true);
    EXPECT_EQ(spec.invalid_key, want.value("invalidKey", ""));
    // Its key variable is one that child processes never get.
    const std::string variable = want.value("keyVariable", "");
    const auto vars = secrets::key_variables();
    const auto found = std::find_if(vars.begin(), vars.end(),
                                    [&](const auto& v) { return v.account == spec.key_account; });
    if (variable.empty()) {
      EXPECT_EQ(found, vars.end());
    } else {
      ASSERT_NE(found, vars.end());
      EXPECT_EQ(found->name, variable);
      EXPECT_EQ(found->read, want.value("readsKeyVariable", false));
    }
    std::map<std::string, double> prices, want_prices;
    for (const auto& p : spec.input_prices) prices[std::string(p.model)] = p.usd_per_mtok;
    ASSERT_TRUE(want.contains("inputUsdPerMillionTokens"));
    const OJson& declared_prices = want["inputUsdPerMillionTokens"];
    ASSERT_TRUE(declared_prices.is_object());
    for (auto it = declared_prices.begin(); it != declared_prices.end(); ++it) {
      want_prices[it.key()] = it->get<double>();
    }
    EXPECT_EQ(prices, want_prices);
  }
  // An unknown provider setting means the first, as the page reads it too.
  EXPECT_EQ(llm::internal::provider_spec("no-such-provider").id, declared[0].value("id", ""));
}

}  // namespace
