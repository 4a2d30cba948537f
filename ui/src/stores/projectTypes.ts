// The interface's own shape of a project and its bindings.

export interface D1Binding {
  binding: string;
  databaseName: string;
  databaseId: string;
}
export interface KvBinding {
  binding: string;
  id: string;
}
export interface R2Binding {
  binding: string;
  bucketName: string;
}
export interface QueueBinding {
  binding: string;
  queueName: string;
}
export interface QueueConsumer {
  queueName: string;
  maxBatchSize: number | null;
  maxBatchTimeout: number | null;
  maxRetries: number | null;
  deadLetterQueue: string | null;
}
export interface DurableObjectBinding {
  binding: string;
  className: string;
}
export interface CronTrigger {
  schedule: string;
}
export interface EnvVar {
  name: string;
  value: string;
}
export interface ServiceBinding {
  binding: string;
  service: string;
  environment: string | null;
}
export interface HyperdriveBinding {
  binding: string;
  id: string;
  localConnectionString: string | null;
}
export interface WorkflowBinding {
  binding: string;
  name: string;
  className: string;
}
export interface AiBinding {
  binding: string;
}

export interface UiBindings {
  d1Databases: D1Binding[];
  kvNamespaces: KvBinding[];
  r2Buckets: R2Binding[];
  queues: QueueBinding[];
  queueProducers: QueueBinding[];
  queueConsumers: QueueConsumer[];
  durableObjects: DurableObjectBinding[];
  cronTriggers: CronTrigger[];
  envVars: EnvVar[];
  services: ServiceBinding[];
  hyperdrive: HyperdriveBinding[];
  workflows: WorkflowBinding[];
  ai: AiBinding | null;
}

export interface UiProject {
  id: string;
  name: string;
  path: string;
  lastOpened: string;
  configMissing: boolean;
  bindings: UiBindings;
}
