// The backend's tunnel status record (snake_case keys, all four always present).
export interface TunnelStatus {
  running: boolean;
  public_url: string | null;
  local_port: number | null;
  error: string | null;
}

export const inactiveTunnel: TunnelStatus = { running: false, public_url: null, local_port: null, error: null };

export const CLOUDFLARED_DOWNLOADS =
  "https://developers.cloudflare.com/cloudflare-one/connections/connect-networks/downloads/";

// The status keeps being asked for while the tunnel runs without an address.
export const isEstablishing = (record: TunnelStatus | undefined): boolean =>
  record?.running === true && !record.public_url;
