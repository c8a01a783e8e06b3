import * as Menu from "@radix-ui/react-dropdown-menu";
import { ChevronUp, LogIn, LogOut, Settings } from "lucide-react";
import { lookupText, useLanguage } from "../../shared/i18n";
import { Button } from "../../shared/ui/Button";
import { DropdownMenuContent, DropdownMenuItem, DropdownMenuSeparator } from "../../shared/ui/DropdownMenu";
import { useAppStore } from "../store";
import { Avatar } from "./Avatar";
import { signInStore } from "./signIn";

export function AccountArea({ onOpenSettings }: { onOpenSettings: () => void }) {
  useLanguage();
  const user = useAppStore((s) => s.user);

  if (!user) {
    return (
      <div className="account-area account-signed-out">
        <Button variant="ghost" className="account-sign-in" onClick={() => void signInStore.getState().startSignIn()}>
          <LogIn />
          <span>{lookupText("user.signIn")}</span>
        </Button>
        <Button variant="ghost" className="account-gear" aria-label={lookupText("nav.settings")} onClick={onOpenSettings}>
          <Settings />
        </Button>
      </div>
    );
  }

  return (
    <div className="account-area">
      <Menu.Root>
        <Menu.Trigger asChild>
          <button type="button" className="account-button">
            <Avatar name={user.name} image={user.image} size={28} />
            <span className="account-name">{user.name}</span>
            <ChevronUp className="account-chevron" />
          </button>
        </Menu.Trigger>
        <DropdownMenuContent side="top" align="start" className="account-menu">
          <div className="account-menu-header">
            <Avatar name={user.name} image={user.image} size={32} />
            <div className="account-menu-lines">
              <span className="account-menu-name">{user.name}</span>
              <span className="account-menu-phone">{user.phone ?? user.name}</span>
            </div>
          </div>
          <DropdownMenuSeparator />
          <DropdownMenuItem onSelect={onOpenSettings}>
            <Settings />
            <span>{lookupText("nav.settings")}</span>
          </DropdownMenuItem>
          <DropdownMenuSeparator />
          <DropdownMenuItem className="menu-item-destructive" onSelect={() => void signInStore.getState().signOut()}>
            <LogOut />
            <span>{lookupText("settings.account.signOut")}</span>
          </DropdownMenuItem>
        </DropdownMenuContent>
      </Menu.Root>
    </div>
  );
}
