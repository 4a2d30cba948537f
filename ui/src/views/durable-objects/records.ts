// The Durable Object records as the backend writes them (snake_case keys).

export interface DOInstance {
  id: string;
  class_name: string;
  file_path: string;
  size_bytes: number;
  key_count: number;
}

export interface DOStorageEntry {
  key: string;
  value_preview: string;
  value_hex: string;
  value_size: number;
}

export interface DOAlarm {
  scheduled_time: number | null;
}

// A table the object made through the SQL API; the entries never hold it.
export interface DOSqlTable {
  name: string;
  row_count: number | null;
}
