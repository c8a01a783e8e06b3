import { HotkeyCard } from "../home/HotkeyCard";
import { MicCard } from "../home/MicCard";
import { UsageCards } from "../home/UsageCards";

export function HomePage() {
  return (
    <div className="page-content home-page">
      <UsageCards />
      <HotkeyCard />
      <div className="home-row">
        <MicCard />
      </div>
    </div>
  );
}
