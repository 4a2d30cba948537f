/*
 * Builds, once per configuration record, the table that links the record's members to the key
 * names used in project configuration. Each shape_of specialization passes describe a record name
 * and a list of field entries, each pairing a pointer to member with its key, and returns a
 * reference to the stored result. The leaf records come first, then the records that group them,
 * and WranglerConfig at the end gathers the top-level keys. The specializations sit in
 * tollbrook::utils::schema because they must belong to the namespace of the template they
 * specialize; the cfg alias only shortens the record names.
 */
#include "wrangler/config/schema.hpp"

// Leaves first: each description is defined before a record that nests it
// reads through it. Field order is declaration order (the array form).

namespace tollbrook::utils::schema {

namespace cfg = tollbrook::wrangler::config;

// The member is a template argument, so renaming it in the struct without editing this list fails
// to compile. The key is a plain string: changing it compiles and silently changes which key the
// record answers to. In the array form the list order counts too: port is element 0,
// local_protocol element 1 and ip element 2.
template <>
const RecordShape& shape_of<cfg::DevConfig>() {
  // A function-local static is built on the first call, and C++ makes that initialization safe
  // when several threads arrive at once. It also avoids depending on the order in which globals of
  // different source files are initialized, which matters when one shape is reached while another
  // is being built.
  static const RecordShape shape = describe<cfg::DevConfig>(
      "DevConfig", {
                       field<&cfg::DevConfig::port>("port"),
                       field<&cfg::DevConfig::local_protocol>("local_protocol"),
                       field<&cfg::DevConfig::ip>("ip"),
                   });
  // The reference stays valid until static destruction at program exit, so callers may keep it
  // without copying the shape.
  return shape;
}

// The record name is written out as a string beside the template argument. Nothing derives one
// from the other, so a rename of the type has to touch both.
template <>
const RecordShape& shape_of<cfg::BuildConfig>() {
  static const RecordShape shape = describe<cfg::BuildConfig>(
      "BuildConfig", {
                         field<&cfg::BuildConfig::command>("command"),
                         field<&cfg::BuildConfig::cwd>("cwd"),
                         field<&cfg::BuildConfig::watch_dir>("watch_dir"),
                     });
  return shape;
}

// The key for entry_point is spelled with a hyphen, "entry-point", which no C++ identifier can
// hold. A search for the member name alone will therefore miss the spelling used in configuration
// files.
template <>
const RecordShape& shape_of<cfg::SiteConfig>() {
  static const RecordShape shape = describe<cfg::SiteConfig>(
      "SiteConfig", {
                        field<&cfg::SiteConfig::bucket>("bucket"),
                        field<&cfg::SiteConfig::entry_point>("entry-point"),
                        field<&cfg::SiteConfig::include>("include"),
                        field<&cfg::SiteConfig::exclude>("exclude"),
                    });
  return shape;
}

// Two entries: directory is element 0 of the array form and binding element 1, unlike the binding
// records further down, where the binding comes first.
template <>
const RecordShape& shape_of<cfg::AssetsConfig>() {
  static const RecordShape shape = describe<cfg::AssetsConfig>(
      "AssetsConfig", {
                          field<&cfg::AssetsConfig::directory>("directory"),
                          field<&cfg::AssetsConfig::binding>("binding"),
                      });
  return shape;
}

// The member rule_type answers to the key "type"; the other two keys match their members. An entry
// keyed "rule_type" would not match this list.
template <>
const RecordShape& shape_of<cfg::RuleConfig>() {
  static const RecordShape shape = describe<cfg::RuleConfig>(
      "RuleConfig", {
                        field<&cfg::RuleConfig::rule_type>("type"),
                        field<&cfg::RuleConfig::globs>("globs"),
                        field<&cfg::RuleConfig::fallthrough>("fallthrough"),
                    });
  return shape;
}

// With one entry the inner braces still form a list, so a second key can be added as another line
// after crons without changing the call.
template <>
const RecordShape& shape_of<cfg::TriggersConfig>() {
  static const RecordShape shape = describe<cfg::TriggersConfig>(
      "TriggersConfig", {
                            field<&cfg::TriggersConfig::crons>("crons"),
                        });
  return shape;
}

// Name comes before id here: in the array form element 1 is database_name and element 2 is
// database_id. Swapping the two lines would exchange their meaning for array input while keyed
// input went on as before.
template <>
const RecordShape& shape_of<cfg::D1DatabaseBinding>() {
  static const RecordShape shape = describe<cfg::D1DatabaseBinding>(
      "D1DatabaseBinding", {
                               field<&cfg::D1DatabaseBinding::binding>("binding"),
                               field<&cfg::D1DatabaseBinding::database_name>("database_name"),
                               field<&cfg::D1DatabaseBinding::database_id>("database_id"),
                           });
  return shape;
}

template <>
const RecordShape& shape_of<cfg::KvNamespaceBinding>() {
  static const RecordShape shape = describe<cfg::KvNamespaceBinding>(
      "KvNamespaceBinding", {
                                field<&cfg::KvNamespaceBinding::binding>("binding"),
                                field<&cfg::KvNamespaceBinding::id>("id"),
                            });
  return shape;
}

template <>
const RecordShape& shape_of<cfg::R2BucketBinding>() {
  static const RecordShape shape = describe<cfg::R2BucketBinding>(
      "R2BucketBinding", {
                             field<&cfg::R2BucketBinding::binding>("binding"),
                             field<&cfg::R2BucketBinding::bucket_name>("bucket_name"),
                         });
  return shape;
}

// localConnectionString is the one camel-case key in these records; the member behind it is
// local_connection_string. Making it match its snake-case neighbours would stop existing
// configuration files from being matched.
template <>
const RecordShape& shape_of<cfg::HyperdriveBinding>() {
  static const RecordShape shape = describe<cfg::HyperdriveBinding>(
      "HyperdriveBinding",
      {
          field<&cfg::HyperdriveBinding::binding>("binding"),
          field<&cfg::HyperdriveBinding::id>("id"),
          field<&cfg::HyperdriveBinding::local_connection_string>("localConnectionString"),
      });
  return shape;
}

template <>
const RecordShape& shape_of<cfg::VectorizeBinding>() {
  static const RecordShape shape = describe<cfg::VectorizeBinding>(
      "VectorizeBinding", {
                              field<&cfg::VectorizeBinding::binding>("binding"),
                              field<&cfg::VectorizeBinding::index_name>("index_name"),
                          });
  return shape;
}

template <>
const RecordShape& shape_of<cfg::AnalyticsEngineBinding>() {
  static const RecordShape shape = describe<cfg::AnalyticsEngineBinding>(
      "AnalyticsEngineBinding", {
                                    field<&cfg::AnalyticsEngineBinding::binding>("binding"),
                                    field<&cfg::AnalyticsEngineBinding::dataset>("dataset"),
                                });
  return shape;
}

// The first key is "name", not "binding" as in most of the binding records, so code that handles
// bindings generically cannot rely on one common key.
template <>
const RecordShape& shape_of<cfg::DurableObjectBinding>() {
  static const RecordShape shape = describe<cfg::DurableObjectBinding>(
      "DurableObjectBinding", {
                                  field<&cfg::DurableObjectBinding::name>("name"),
                                  field<&cfg::DurableObjectBinding::class_name>("class_name"),
                                  field<&cfg::DurableObjectBinding::script_name>("script_name"),
                              });
  return shape;
}

// Wraps the list under a bindings key, so the entries sit one level deeper than those of records
// that WranglerConfig lists directly: durable_objects, then bindings, then the entry.
template <>
const RecordShape& shape_of<cfg::DurableObjectsConfig>() {
  static const RecordShape shape = describe<cfg::DurableObjectsConfig>(
      "DurableObjectsConfig", {
                                  field<&cfg::DurableObjectsConfig::bindings>("bindings"),
                              });
  return shape;
}

// Direction matters: from is element 0 and to is element 1, so in the array form the pair reads
// old name, then new name.
template <>
const RecordShape& shape_of<cfg::RenamedClass>() {
  static const RecordShape shape =
      describe<cfg::RenamedClass>("RenamedClass", {
                                                      field<&cfg::RenamedClass::from>("from"),
                                                      field<&cfg::RenamedClass::to>("to"),
                                                  });
  return shape;
}

// Follows RenamedClass because renamed_classes is the member that leads to it. The tag comes
// first, followed by the four lists of class changes.
template <>
const RecordShape& shape_of<cfg::Migration>() {
  static const RecordShape shape = describe<cfg::Migration>(
      "Migration", {
                       field<&cfg::Migration::tag>("tag"),
                       field<&cfg::Migration::new_classes>("new_classes"),
                       field<&cfg::Migration::new_sqlite_classes>("new_sqlite_classes"),
                       field<&cfg::Migration::deleted_classes>("deleted_classes"),
                       field<&cfg::Migration::renamed_classes>("renamed_classes"),
                   });
  return shape;
}

// Carries both binding and name as separate keys, so neither can stand in for the other;
// class_name is third.
template <>
const RecordShape& shape_of<cfg::WorkflowBinding>() {
  static const RecordShape shape = describe<cfg::WorkflowBinding>(
      "WorkflowBinding", {
                             field<&cfg::WorkflowBinding::binding>("binding"),
                             field<&cfg::WorkflowBinding::name>("name"),
                             field<&cfg::WorkflowBinding::class_name>("class_name"),
                         });
  return shape;
}

// Shares service and environment with TailConsumerBinding and DispatchOutbound, but has binding in
// front. In the array form service is therefore element 1 here and element 0 in those two.
template <>
const RecordShape& shape_of<cfg::ServiceBinding>() {
  static const RecordShape shape = describe<cfg::ServiceBinding>(
      "ServiceBinding", {
                            field<&cfg::ServiceBinding::binding>("binding"),
                            field<&cfg::ServiceBinding::service>("service"),
                            field<&cfg::ServiceBinding::environment>("environment"),
                        });
  return shape;
}

// A record with a single key is still a record: its value is a table or object holding binding,
// not the bare binding text.
template <>
const RecordShape& shape_of<cfg::AiBinding>() {
  static const RecordShape shape =
      describe<cfg::AiBinding>("AiBinding", {
                                                field<&cfg::AiBinding::binding>("binding"),
                                            });
  return shape;
}

template <>
const RecordShape& shape_of<cfg::BrowserBinding>() {
  static const RecordShape shape = describe<cfg::BrowserBinding>(
      "BrowserBinding", {
                            field<&cfg::BrowserBinding::binding>("binding"),
                        });
  return shape;
}

template <>
const RecordShape& shape_of<cfg::MtlsCertificateBinding>() {
  static const RecordShape shape = describe<cfg::MtlsCertificateBinding>(
      "MtlsCertificateBinding",
      {
          field<&cfg::MtlsCertificateBinding::binding>("binding"),
          field<&cfg::MtlsCertificateBinding::certificate_id>("certificate_id"),
      });
  return shape;
}

// Like DurableObjectBinding, this is keyed by "name". The single destination_address and the
// plural allowed_destination_addresses are separate entries, and this table states no rule about
// giving both.
template <>
const RecordShape& shape_of<cfg::SendEmailBinding>() {
  static const RecordShape shape = describe<cfg::SendEmailBinding>(
      "SendEmailBinding",
      {
          field<&cfg::SendEmailBinding::name>("name"),
          field<&cfg::SendEmailBinding::destination_address>("destination_address"),
          field<&cfg::SendEmailBinding::allowed_destination_addresses>(
              "allowed_destination_addresses"),
      });
  return shape;
}

template <>
const RecordShape& shape_of<cfg::TailConsumerBinding>() {
  static const RecordShape shape = describe<cfg::TailConsumerBinding>(
      "TailConsumerBinding", {
                                 field<&cfg::TailConsumerBinding::service>("service"),
                                 field<&cfg::TailConsumerBinding::environment>("environment"),
                             });
  return shape;
}

// Defined ahead of DispatchNamespaceBinding, whose outbound member leads here.
template <>
const RecordShape& shape_of<cfg::DispatchOutbound>() {
  static const RecordShape shape = describe<cfg::DispatchOutbound>(
      "DispatchOutbound", {
                              field<&cfg::DispatchOutbound::service>("service"),
                              field<&cfg::DispatchOutbound::environment>("environment"),
                              field<&cfg::DispatchOutbound::parameters>("parameters"),
                          });
  return shape;
}

// The member ends in an underscore because namespace is a C++ keyword; the key string has no such
// limit and stays "namespace".
template <>
const RecordShape& shape_of<cfg::DispatchNamespaceBinding>() {
  static const RecordShape shape = describe<cfg::DispatchNamespaceBinding>(
      "DispatchNamespaceBinding",
      {
          field<&cfg::DispatchNamespaceBinding::binding>("binding"),
          field<&cfg::DispatchNamespaceBinding::namespace_>("namespace"),
          field<&cfg::DispatchNamespaceBinding::outbound>("outbound"),
      });
  return shape;
}

template <>
const RecordShape& shape_of<cfg::QueueProducerBinding>() {
  static const RecordShape shape = describe<cfg::QueueProducerBinding>(
      "QueueProducerBinding", {
                                  field<&cfg::QueueProducerBinding::binding>("binding"),
                                  field<&cfg::QueueProducerBinding::queue>("queue"),
                              });
  return shape;
}

// A consumer starts with queue and has no binding key, while a producer has binding first and
// queue second. The two lists are not interchangeable, even for their shared key.
template <>
const RecordShape& shape_of<cfg::QueueConsumerBinding>() {
  static const RecordShape shape = describe<cfg::QueueConsumerBinding>(
      "QueueConsumerBinding",
      {
          field<&cfg::QueueConsumerBinding::queue>("queue"),
          field<&cfg::QueueConsumerBinding::max_batch_size>("max_batch_size"),
          field<&cfg::QueueConsumerBinding::max_batch_timeout>("max_batch_timeout"),
          field<&cfg::QueueConsumerBinding::max_retries>("max_retries"),
          field<&cfg::QueueConsumerBinding::dead_letter_queue>("dead_letter_queue"),
      });
  return shape;
}

// Groups both sides of the queue settings under one top-level key, so a producer is found under
// queues, then producers.
template <>
const RecordShape& shape_of<cfg::QueuesConfig>() {
  static const RecordShape shape = describe<cfg::QueuesConfig>(
      "QueuesConfig", {
                          field<&cfg::QueuesConfig::producers>("producers"),
                          field<&cfg::QueuesConfig::consumers>("consumers"),
                      });
  return shape;
}

// The root of the description, placed last because its members lead to the records above. A new
// top-level setting needs its member in WranglerConfig and an entry here; if its type is a new
// record, that record also needs a specialization above and a declaration in schema.hpp.
template <>
const RecordShape& shape_of<cfg::WranglerConfig>() {
  // Inserting an entry in the middle shifts the array position of each one after it: name is 0,
  // compatibility_date 1 and compatibility_flags 2, so a key placed between the first two would
  // move both later ones up by one.
  static const RecordShape shape = describe<cfg::WranglerConfig>(
      "WranglerConfig",
      {
          field<&cfg::WranglerConfig::name>("name"),
          field<&cfg::WranglerConfig::compatibility_date>("compatibility_date"),
          field<&cfg::WranglerConfig::compatibility_flags>("compatibility_flags"),
          field<&cfg::WranglerConfig::main>("main"),
          field<&cfg::WranglerConfig::node_compat>("node_compat"),
          field<&cfg::WranglerConfig::minify>("minify"),
          field<&cfg::WranglerConfig::tsconfig>("tsconfig"),
          field<&cfg::WranglerConfig::vars>("vars"),
          field<&cfg::WranglerConfig::dev>("dev"),
          field<&cfg::WranglerConfig::build>("build"),
          field<&cfg::WranglerConfig::site>("site"),
          field<&cfg::WranglerConfig::assets>("assets"),
          field<&cfg::WranglerConfig::rules>("rules"),
          field<&cfg::WranglerConfig::d1_databases>("d1_databases"),
          field<&cfg::WranglerConfig::kv_namespaces>("kv_namespaces"),
          field<&cfg::WranglerConfig::r2_buckets>("r2_buckets"),
          field<&cfg::WranglerConfig::queues>("queues"),
          field<&cfg::WranglerConfig::durable_objects>("durable_objects"),
          field<&cfg::WranglerConfig::migrations>("migrations"),
          field<&cfg::WranglerConfig::services>("services"),
          field<&cfg::WranglerConfig::analytics_engine_datasets>("analytics_engine_datasets"),
          field<&cfg::WranglerConfig::ai>("ai"),
          field<&cfg::WranglerConfig::vectorize>("vectorize"),
          field<&cfg::WranglerConfig::hyperdrive>("hyperdrive"),
          field<&cfg::WranglerConfig::mtls_certificates>("mtls_certificates"),
          field<&cfg::WranglerConfig::browser>("browser"),
          field<&cfg::WranglerConfig::send_email>("send_email"),
          field<&cfg::WranglerConfig::tail_consumers>("tail_consumers"),
          field<&cfg::WranglerConfig::dispatch_namespaces>("dispatch_namespaces"),
          field<&cfg::WranglerConfig::workflows>("workflows"),
          field<&cfg::WranglerConfig::triggers>("triggers"),
      });
  return shape;
}

}  // namespace tollbrook::utils::schema
