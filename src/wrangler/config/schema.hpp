/*
 * Tells each including source file that these records have their own shape_of, so a call uses the
 * definition in records.cpp instead of instantiating the general template. C++ requires that
 * declaration before the first use that would instantiate it, so code asking for one of these
 * shapes must include this header first. The bodies stay out because a full specialization of a
 * function is not implicitly inline, and defining it in several source files would break the
 * one-definition rule.
 */
#pragma once

// The declarative description of the 29 configuration records: one `shape_of` per record, shared by
// the JSON and TOML readers.

#include "utils/record_schema.hpp"
#include "wrangler/config/config.hpp"

namespace tollbrook::utils::schema {

// The 29 records, in their fixed order.
template <>
const RecordShape& shape_of<wrangler::config::DevConfig>();
template <>
const RecordShape& shape_of<wrangler::config::BuildConfig>();
template <>
const RecordShape& shape_of<wrangler::config::SiteConfig>();
template <>
const RecordShape& shape_of<wrangler::config::AssetsConfig>();
// Declaring a record here without defining it in records.cpp still compiles; the gap appears as a
// link error once something uses its shape.
template <>
const RecordShape& shape_of<wrangler::config::RuleConfig>();
template <>
const RecordShape& shape_of<wrangler::config::TriggersConfig>();
template <>
const RecordShape& shape_of<wrangler::config::D1DatabaseBinding>();
template <>
const RecordShape& shape_of<wrangler::config::KvNamespaceBinding>();
template <>
const RecordShape& shape_of<wrangler::config::R2BucketBinding>();
template <>
const RecordShape& shape_of<wrangler::config::HyperdriveBinding>();
template <>
const RecordShape& shape_of<wrangler::config::VectorizeBinding>();
template <>
const RecordShape& shape_of<wrangler::config::AnalyticsEngineBinding>();
template <>
const RecordShape& shape_of<wrangler::config::DurableObjectBinding>();
template <>
const RecordShape& shape_of<wrangler::config::DurableObjectsConfig>();
template <>
const RecordShape& shape_of<wrangler::config::RenamedClass>();
template <>
const RecordShape& shape_of<wrangler::config::Migration>();
template <>
const RecordShape& shape_of<wrangler::config::WorkflowBinding>();
template <>
const RecordShape& shape_of<wrangler::config::ServiceBinding>();
template <>
const RecordShape& shape_of<wrangler::config::AiBinding>();
template <>
const RecordShape& shape_of<wrangler::config::BrowserBinding>();
template <>
const RecordShape& shape_of<wrangler::config::MtlsCertificateBinding>();
template <>
const RecordShape& shape_of<wrangler::config::SendEmailBinding>();
template <>
const RecordShape& shape_of<wrangler::config::TailConsumerBinding>();
template <>
const RecordShape& shape_of<wrangler::config::DispatchOutbound>();
template <>
const RecordShape& shape_of<wrangler::config::DispatchNamespaceBinding>();
template <>
const RecordShape& shape_of<wrangler::config::QueueProducerBinding>();
template <>
const RecordShape& shape_of<wrangler::config::QueueConsumerBinding>();
template <>
const RecordShape& shape_of<wrangler::config::QueuesConfig>();
// Readers of a whole configuration start from this shape and reach the nested ones through its
// fields.
template <>
const RecordShape& shape_of<wrangler::config::WranglerConfig>();

}  // namespace tollbrook::utils::schema
